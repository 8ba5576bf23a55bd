#pragma once
// The kernel's UDP statistics reporter: one process-wide reporter that sends
// "dt=" records, each as one datagram, to the statistics collector that the
// bootstrap server names (configuration items 241 / 115, whose defaults are
// the settings "stat_bootstrap_host" / "stat_bootstrap_port"). Records wait
// until the bootstrap reply has made the session ready. Records are formatted
// on the caller's thread and sent by the reporter's own reactor thread.
//
// Every function is safe to call from any thread, and when no reporter exists
// (reporting switched off by configuration item 114, no bootstrap host, or
// after reporter_release) it does nothing. None reports an error.

#include <cstdint>
#include <string>

// Creates the reporter when reporting is enabled and queues its init record.
// pvs: the reporting mode appended to records; peer_id_hex: 40 upper-case hex
// digits; mac_hex: 12 upper-case hex digits; extra: the guid text.
void reporter_create(uint16_t pvs, const std::string& peer_id_hex, const std::wstring& version,
                     const std::wstring& extra, const std::string& mac_hex);
// Stops the reporter (after a 500 ms grace, records still queued are dropped)
// and clears the global pointer.
void reporter_release();
// Waits until every record queued so far has left (sent, or dropped by its
// limits) or max_ms (kernel clock) have passed; true when none is left.
// Without a reporter, true at once.
bool reporter_wait_sent(int64_t max_ms);
// Forgets items 114 and 115, which reporter_create reads once per process
// (tests that switch reporting within one process).
void reporter_forget_settings();
// "dt=localio&type=%d&sn=%d&stamp=%d&clock=%d&task=%d&lt=%d": stamp and clock
// are two successive readings of the kernel clock, lt the Unix time in
// seconds (low 32 bits).
void report_localio(int32_t type, int32_t serial, int32_t task);
// Hands a finished record (NUL-terminated) to the reporter; "&pvs=<mode>" is
// appended to it.
void report_record(const char* text);
// Sets the value appended to every record as its "pvs" field.
void report_set_version(uint16_t version);
// The TCP and reliable-UDP connection counter records.
void report_tcp_stat(uint32_t act_connect, uint32_t passive_connect, uint32_t act_connect_succ,
                     uint32_t passive_connect_succ, int32_t nat_type);
void report_udpt_stat(uint32_t act_connect, uint32_t passive_connect, uint32_t act_connect_succ,
                      uint32_t passive_connect_succ, int32_t nat_type);

// The record of a media-server connection that ended ("dt=ms"): info hash
// as 40 upper-case hex digits, the server's IPv4 address in host order, peak
// and average rate in KiB/s and the KiB downloaded from it. The same values
// are kept as text in configuration item 120 "last_ms_flow".
void report_media_server_stat(const std::string& info_hash, uint32_t address, uint64_t peak_kib, uint64_t average_kib,
                              uint64_t total_kib);

// The task_stat record's values, in the record's order (every 180 s from
// download scheduling): peers, seeds, peers seen, peak upload (KiB/s);
// downloading, playing, seeding and idle tasks; download and upload rate
// (KiB/s); the download rate limit.
struct task_stat_values {
  uint64_t btd = 0, btp = 0, btsd = 0, btst = 0;
  uint64_t ftd = 0, ftp = 0, ftsd = 0, ftst = 0;
  uint64_t dr = 0, ur = 0, mdt = 0;
};
void report_task_stat(const task_stat_values& values);
// A task's bytes by transport since its last record (KiB), "dt=task_flush".
void report_task_flush_stat(const std::string& info_hash, uint64_t udp_down, uint64_t udp_up,
                            uint64_t tcp_down, uint64_t tcp_up, int32_t nat_type);
// A task's play stalls, "dt=play_halt".
void report_play_halt_stat(const std::string& info_hash, uint64_t count, uint64_t time_ms,
                           uint64_t play_ms, int32_t tt, int32_t nat_type);
// Measures the device's memory and this process's virtual and peak resident
// size (MB) and sends them as "dt=sys_res_used" with `pvs` as its mode.
void report_system_resources(uint16_t pvs);

// The version text parsed as a dotted quad (most significant byte first);
// all bits set when it is not one.
uint32_t reporter_version_value(const std::string& version);
