#pragma once
// Which statistics records may be sent, and where they go.
//
// The policy maps a record type (the text after "dt=" up to the next "&") to
// a send decision; a fixed list of types is always sent, types absent from
// the map follow the session's default decision. The report session names
// the collector (address and port in network order) and the session id that
// every record quotes.
//
// Thread: the session state and the policy are written and read only on the
// UDP reporter's reactor thread (the policy instance is created before that
// thread starts and forgotten after it has been joined).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct report_session_t {
  bool ready = false;
  uint64_t sid = 0;
  uint32_t address = 0; // network order
  uint16_t port = 0;    // network order
  uint16_t default_decision = 0;
};

// Stores sid, collector and default decision and makes the session ready.
void report_session_set(uint64_t sid, uint32_t address, uint16_t port, uint16_t default_decision);
void report_session_set_default(uint16_t default_decision);
const report_session_t& report_session();
// Back to "not ready" (tests).
void report_session_reset();

class CReportPolicy {
public:
  // The process-wide table, created on first use.
  static CReportPolicy& Instance();
  // Drops the table; the next Instance() makes an empty one.
  static void Forget();

  // The record's type, or empty when "dt=" is absent or no "&" follows it.
  static std::string_view RecordType(std::string_view record);
  // Whether a record may be sent under the current session's default.
  bool IsAllowed(std::string_view record) const;
  // Entries "name=N&" (0 <= N <= 1000): each type is sent with probability
  // N/1000, decided once. The load stops silently at the first bad entry,
  // keeping the entries before it.
  void Load(std::string_view text);
  // Keeps a present entry.
  void Insert(const std::string& type, int decision) { m_table.emplace(type, decision); }

private:
  std::map<std::string, int, std::less<>> m_table;
};
