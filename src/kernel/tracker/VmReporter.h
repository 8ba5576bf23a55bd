#pragma once
// The kernel's UDP statistics reporter: one global reporter that sends "dt="
// records. Every function is safe to call when no reporter exists (it then
// does nothing).
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>
#include <string>

// Creates the reporter when reporting is enabled and sends its init record.
// peer_id_hex: 40 upper-case hex digits; mac_hex: 12 upper-case hex digits.
void reporter_create(uint16_t port_type, const std::string& peer_id_hex,
                     const std::wstring& version, const std::wstring& full_version,
                     const std::wstring& extra, const std::string& mac_hex);
// Takes the global reporter out and releases it.
void reporter_release();
// Hands a finished record (NUL-terminated) to the reporter.
void report_record(const char* text);
// Sets the value appended to every record as its "pvs" field.
void report_set_version(uint16_t version);
// The TCP and reliable-UDP connection counter records.
void report_tcp_stat(uint32_t act_connect, uint32_t passive_connect, uint32_t act_connect_succ,
                     uint32_t passive_connect_succ, int32_t nat_type);
void report_udpt_stat(uint32_t act_connect, uint32_t passive_connect, uint32_t act_connect_succ,
                      uint32_t passive_connect_succ, int32_t nat_type);
