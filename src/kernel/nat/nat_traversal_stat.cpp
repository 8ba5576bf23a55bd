/*
 * Tallies traversal sessions in one mutex-guarded set of counters and turns them into report
 * texts. Sessions are sorted by local NAT type, then by remote type or by mode and peer class, and
 * answered relay requests take attempts back out of the same counters. A report builds its texts
 * from the current values, hands them to nat_reports() and zeroes the traversal part. Methods that
 * hold the lock call others that take it again, so the mutex has to be recursive.
 */
#include "kernel/nat/nat_traversal_stat.h"

#include <cstdio>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/natdetector/VmNatReportSink.h"

namespace {

constexpr size_t kTextSize = 512;
constexpr uint32_t kNatTraversalStatNewProtocolVersion = 12;

// Arguments pass through C varargs, so each must match its format specifier; wide() gives %lld and
// low() gives %d the right type. Text beyond 511 characters is cut off.
template <typename... Args>
std::string print(const char* format, Args... args) {
  char buffer[kTextSize] = {};
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// "%ld" fields print the whole counter, "%d" fields its low 32 bits.
long long wide(int64_t v) { return static_cast<long long>(v); }
// Going through uint32_t keeps just the low half: 4294967301 prints as 5, and -1 stays -1.
int low(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

void bump(nat_traversal_stat::pair& p, int status) {
  ++p.attempts;
  if (status == nat_traversal_stat::kSuccess) ++p.successes;
}

// `all` fills a2at and a2as, while p2at and p2as are fixed at 0. Callers pass an empty pair for a
// group they have no figures for.
std::string traversal_line(int32_t nt, const nat_traversal_stat::pair& to1_active,
                           const nat_traversal_stat::pair& to1_passive,
                           const nat_traversal_stat::pair& all) {
  const CVpGlobalInfo& info = global_info();
  return print("/PC/nat_traversal?nattype=%d&a2ct=%d&a2cs=%d&p2ct=%d&p2cs=%d&a2at=%d&a2as=%d"
               "&p2at=%d&p2as=%d&dev=%s&uver=%s",
               nt, low(to1_active.attempts), low(to1_active.successes), low(to1_passive.attempts),
               low(to1_passive.successes), low(all.attempts), low(all.successes), 0, 0,
               info.platform_name().c_str(), info.ui_version().c_str());
}

} // namespace

int nat_peer_class(uint32_t version) {
  return version < kNatTraversalStatNewProtocolVersion ? 1 : 2;
}

nat_traversal_stat& nat_traversal_stat::instance() {
  static nat_traversal_stat* stat = new nat_traversal_stat(); // lives until the process ends
  return *stat;
}

// Local type 1 counts only against remote type 1, split four ways by mode and peer class. Local
// types 3 and 9 ignore mode and class: (9, 2) raises t9_all alone, while (9, 1) raises both t9_all
// and t9_to_1.
void nat_traversal_stat::count_session(int64_t local_type, int64_t remote_type, int status,
                                       int mode, int peer_class) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  counters& c = m_counters;
  if (local_type == 1 && remote_type == 1) {
    if (mode == 1 && peer_class == 1) bump(c.t1_active_old, status);
    else if (mode == 2 && peer_class == 1) bump(c.t1_passive_old, status);
    else if (mode == 1 && peer_class == 2) bump(c.t1_active_new, status);
    else if (mode == 2 && peer_class == 2) bump(c.t1_passive_new, status);
  } else if (local_type == 3) {
    bump(c.t3_all, status);
    if (remote_type == 1) bump(c.t3_to_1, status);
  } else if (local_type == 9) {
    bump(c.t9_all, status);
    if (remote_type == 1) bump(c.t9_to_1, status);
  }
}

void nat_traversal_stat::count_failure(int kind) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (kind == kProxyFailure) ++m_counters.proxy_failures;
  else if (kind == kAddressError) ++m_counters.address_errors;
  else if (kind == kSendError) ++m_counters.send_errors;
}

void nat_traversal_stat::count_result(int64_t remote_type) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  count_result_for(CVmNatInterface::instance()->get_nat_info().type(), remote_type);
}

// Has no mode or class to go by, so for types 1 and 1 the attempt comes off the active, new-class
// pair. Successes are untouched.
void nat_traversal_stat::count_result_for(int64_t local_type, int64_t remote_type) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  counters& c = m_counters;
  if (local_type == 1 && remote_type == 1) {
    --c.t1_active_new.attempts;
  } else if (local_type == 3) {
    --c.t3_all.attempts;
    if (remote_type == 1) --c.t3_to_1.attempts;
  } else if (local_type == 9) {
    --c.t9_all.attempts;
    if (remote_type == 1) --c.t9_to_1.attempts;
  }
}

std::vector<std::string> nat_traversal_stat::report_records(int32_t nt) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const counters& c = m_counters;
  std::vector<std::string> out;
  if (nt == 9 || nt == 3) {
    const pair& all = nt == 9 ? c.t9_all : c.t3_all;
    const pair& to1 = nt == 9 ? c.t9_to_1 : c.t3_to_1;
    // The totals include sessions to type 1, so those are subtracted: 2 attempts with 1 to type 1
    // leave 1. After count_result_for the difference can be negative, as with -1 in total and 0 to
    // type 1.
    const int64_t others = all.attempts - to1.attempts;
    const int64_t other_successes = all.successes - to1.successes;
    if (nt == 9) {
      out.push_back(print("dt=nat_traversal&a2s=%lld&a2ss=%lld&p2s=%d&p2ss=%d&a2c=%lld&a2cs=%lld"
                          "&p2c=%d&p2cs=%d&nt=%d&pc=%d",
                          wide(others), wide(other_successes), 0, 0, wide(to1.attempts),
                          wide(to1.successes), 0, 0, nt, 2));
    } else {
      out.push_back(print("dt=nat_traversal&a2s=%d&a2ss=%d&p2s=%d&p2ss=%d&a2c=%lld&a2cs=%lld"
                          "&p2c=%d&p2cs=%d&nt=%d&pc=%d",
                          low(others), low(other_successes), 0, 0, wide(to1.attempts),
                          wide(to1.successes), 0, 0, nt, 2));
    }
  } else if (nt == 1) {
    // Type 1 yields two records, the old class with pc=1 and then the new class with pc=2.
    out.push_back(print("dt=nat_traversal&a2s=%lld&a2ss=%lld&p2s=%lld&p2ss=%lld&a2c=%lld&a2cs=%lld"
                        "&p2c=%lld&p2cs=%lld&nt=%d&pc=%d",
                        0LL, 0LL, 0LL, 0LL, wide(c.t1_active_old.attempts),
                        wide(c.t1_active_old.successes), wide(c.t1_passive_old.attempts),
                        wide(c.t1_passive_old.successes), nt, 1));
    out.push_back(print("dt=nat_traversal&a2s=%d&a2ss=%d&p2s=%d&p2ss=%d&a2c=%lld&a2cs=%lld"
                        "&p2c=%lld&p2cs=%lld&nt=%d&pc=%d",
                        0, 0, 0, 0, wide(c.t1_active_new.attempts), wide(c.t1_active_new.successes),
                        wide(c.t1_passive_new.attempts), wide(c.t1_passive_new.successes), nt, 2));
  }
  return out;
}

std::vector<std::string> nat_traversal_stat::report_lines(int32_t nt) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const counters& c = m_counters;
  const pair none;
  if (nt == 9) return {traversal_line(nt, c.t9_to_1, none, c.t9_all)};
  if (nt == 3) return {traversal_line(nt, c.t3_to_1, none, c.t3_all)};
  // Old-class sessions are not in this line; they show up only in the pc=1 record.
  if (nt == 1) return {traversal_line(nt, c.t1_active_new, c.t1_passive_new, none)};
  return {};
}

// The lock is held from building the texts to clearing, so a session counted by another thread
// lands in this report or the next and is not wiped unsent.
void nat_traversal_stat::report(int32_t nt) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (const std::string& record : report_records(nt)) nat_reports().record(record);
  for (const std::string& line : report_lines(nt)) nat_reports().http(line);
  clear_traversal();
}

void nat_traversal_stat::report_failure(int32_t nt) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const counters& c = m_counters;
  nat_reports().record(print("dt=nat_trafail&pryf=%lld&adde=%lld&ioe=%lld&nt=%d",
                             wide(c.proxy_failures), wide(c.address_errors), wide(c.send_errors), nt));
}

void nat_traversal_stat::clear_traversal() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Everything is reset and the failure counters are copied back, so a new traversal counter is
  // cleared by default, but a new failure counter must be added here to survive a report.
  const counters kept = m_counters;
  m_counters = counters{};
  m_counters.proxy_failures = kept.proxy_failures;
  m_counters.address_errors = kept.address_errors;
  m_counters.send_errors = kept.send_errors;
}

void nat_traversal_stat::clear() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_counters = counters{};
}

nat_traversal_stat::counters nat_traversal_stat::snapshot() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_counters;
}
