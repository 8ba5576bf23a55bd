#pragma once
// The process-wide NAT traversal counters: traversal sessions tried and
// succeeded, by local NAT type (1, 3 and 9 only), remote NAT type, the side
// that started (mode 1 started here, 2 answered here) and the remote peer's
// protocol class (1 old, 2 new), plus three failure counters. The session
// manager reports and clears them every 600 s, the stop sequence once more.
//
// Every operation takes the record's mutex, so the agent-server thread's
// count_result and the pool thread's counting and reports do not race.
// The failure counters are not cleared by report(): they add up over the
// run and go out with report_failure() at stop.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class nat_traversal_stat {
public:
  // Status of a successful session (count_session).
  static constexpr int kSuccess = 4;
  // Failure kinds (count_failure).
  static constexpr int kProxyFailure = 0;
  static constexpr int kAddressError = 1;
  static constexpr int kSendError = 2;

  struct pair {
    int64_t attempts = 0;
    int64_t successes = 0;
  };
  struct counters {
    pair t1_active_old, t1_passive_old, t1_active_new, t1_passive_new;
    pair t3_all, t3_to_1, t9_all, t9_to_1;
    int64_t proxy_failures = 0, address_errors = 0, send_errors = 0;
  };

  // The counters, created on first use and never deleted.
  static nat_traversal_stat& instance();

  // Counts one finished session: local and remote NAT type, the strategy's
  // final status (4 success), mode and class. Local types other than 1, 3
  // and 9 count nothing.
  void count_session(int64_t local_type, int64_t remote_type, int status, int mode, int peer_class);
  // Adds one to a failure counter; other kinds change nothing.
  void count_failure(int kind);
  // Takes one attempt back for a relayed connect request answered by the
  // agent server, by the current local NAT type (read from the NAT
  // interface) and the request's remote type. Counters may go negative.
  void count_result(int64_t remote_type);
  // The same with the local type given (count_result reads it itself).
  void count_result_for(int64_t local_type, int64_t remote_type);
  // Sends the "dt=nat_traversal" records and the "/PC/nat_traversal" line
  // of local type 1, 3 or 9 (nothing for other types), then clears the
  // traversal counters.
  void report(int32_t nat_type);
  // Sends the "dt=nat_trafail" record.
  void report_failure(int32_t nat_type);
  // Every counter 0, failures included.
  void clear();

  counters snapshot() const;
  // The texts report() sends for `nat_type` on the current counters:
  // records first, then HTTP lines.
  std::vector<std::string> report_records(int32_t nat_type) const;
  std::vector<std::string> report_lines(int32_t nat_type) const;

  nat_traversal_stat() = default;
  nat_traversal_stat(const nat_traversal_stat&) = delete;
  nat_traversal_stat& operator=(const nat_traversal_stat&) = delete;

private:
  void clear_traversal();

  mutable std::recursive_mutex m_mutex;
  counters m_counters; // guarded by m_mutex
};

// The protocol class of a remote peer by the version word of its peer id:
// below 12 old (1), else new (2).
int nat_peer_class(uint32_t version);
