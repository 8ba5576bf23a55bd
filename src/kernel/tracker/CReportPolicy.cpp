/*
 * Holds the process's single report session and policy, and decides from a record's text whether
 * it may be sent. Opening the session also creates the policy; Load fills its table, and IsAllowed
 * consults the fixed list, the table and the session's default, in that order. Nothing here takes
 * a lock, so callers must not use it from several threads at once.
 */
#include "kernel/tracker/CReportPolicy.h"

#include <array>
#include <cstdlib>
#include <memory>

#include "foundation/VmClock.h"

namespace {
report_session_t g_session;
std::unique_ptr<CReportPolicy> g_policy;

constexpr std::array<std::string_view, 21> kAlwaysSent = {
    "init",        "wt_bh",         "smio",           "msginfo",     "tracker_failure",
    "sminit",      "player_buff",   "sfto",           "play_halt",   "play_buffering",
    "inline_page", "dtjs",          "dtvmp",          "taskflux_source", "play_halt_detail",
    "tbf",         "rpi",           "play_buffering2", "ms_con",     "synresult",
    "login_cmd"};
} // namespace

void report_session_set(uint64_t sid, uint32_t address, uint16_t port, uint16_t default_decision) {
  g_session.sid = sid;
  g_session.address = address;
  g_session.port = port;
  g_session.ready = true;
  CReportPolicy::Instance();
  report_session_set_default(default_decision);
}

void report_session_set_default(uint16_t default_decision) {
  g_session.default_decision = default_decision;
}

const report_session_t& report_session() { return g_session; }

void report_session_reset() { g_session = report_session_t{}; }

CReportPolicy& CReportPolicy::Instance() {
  if (!g_policy) g_policy = std::make_unique<CReportPolicy>();
  return *g_policy;
}

void CReportPolicy::Forget() { g_policy.reset(); }

// "dt=tcp&a=1" gives "tcp"; the closing '&' is required, so "dt=tcp" alone gives an empty type.
std::string_view CReportPolicy::RecordType(std::string_view record) {
  const size_t start = record.find("dt=");
  if (start == std::string_view::npos) return {};
  const size_t end = record.find('&', start + 3);
  if (end == std::string_view::npos) return {};
  return record.substr(start + 3, end - start - 3);
}

bool CReportPolicy::IsAllowed(std::string_view record) const {
  // RecordType returns empty both for a missing type and for "dt=&", so the markers are checked
  // here: the first is refused, the second goes on to the table and the default.
  const size_t start = record.find("dt=");
  if (start == std::string_view::npos || record.find('&', start + 3) == std::string_view::npos)
    return false;
  const std::string_view type = RecordType(record);
  for (std::string_view always : kAlwaysSent)
    if (type == always) return true;
  const auto it = m_table.find(type);
  if (it != m_table.end()) return it->second != 0;
  return g_session.default_decision != 0;
}

// Reads "type=n&" pairs, n being a share in thousandths. The first malformed pair ends the
// parsing, but the pairs before it stay in the table.
void CReportPolicy::Load(std::string_view text) {
  if (text.empty()) return;
  std::srand(static_cast<unsigned>(now_ms_absolute()));
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos) return; // trailing text without "=" is ignored
    if (eq == pos) return;
    const size_t amp = text.find('&', eq + 1);
    if (amp == std::string_view::npos || amp == eq + 1) return;
    const std::string number(text.substr(eq + 1, amp - eq - 1));
    // Text that is not a number reads as 0, so the type is entered as refused.
    const int n = std::atoi(number.c_str());
    if (n < 0 || n > 1000) return;
    // The draw is made once per load, not per record: 0 never passes, 1000 always does, and 250
    // passes for draws 0 to 249.
    Insert(std::string(text.substr(pos, eq - pos)), std::rand() % 1000 < n ? 1 : 0);
    pos = amp + 1;
  }
}
