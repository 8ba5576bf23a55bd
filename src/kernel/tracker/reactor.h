#pragma once
// The tracker client's thread: the server table, the queue of task requests
// and the pending tracker addresses. Each pass applies new addresses and
// requests and steps every server; the default trackers (two configured
// hosts, resolved here) are added on the first pass and again whenever the
// process has used another 120 s of processor time.
//
// Threads: start/stop and the queueing calls come from the task-tracker
// proxy's thread; every pass, context, connector and every queryer and
// receiver call runs on the reactor thread. Lock order: tracker-list lock,
// then server lock; the request lock is taken inside the server lock, so
// stop() can never empty the table under a pass that applies requests.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/tracker/tas_maps.h"
#include "kernel/tracker/tracker_list_info_t.h"

namespace tracker_common {

struct tracker_addr_info {
  uint32_t ip = 0; // host order
  uint16_t port = 0;
  int group_flag = 0;     // 1 when another address of the same group follows
  uint16_t group_rank = 0; // n-1 ... 0 within a group of n
};

// The default trackers: host setting and port.
struct default_tracker {
  const char* host_setting;
  const char* port_setting;
  uint16_t default_port;
  int group_flag;
};

class reactor {
public:
  using server_key = std::pair<uint32_t, uint16_t>;
  using server_table = std::map<server_key, std::unique_ptr<tas_maps>>;

  reactor();
  ~reactor();
  reactor(const reactor&) = delete;
  reactor& operator=(const reactor&) = delete;

  // Stores both (not owned) and starts the thread; 0, or -1 when it cannot start.
  int start(i_task_receiver* receiver, i_task_queryer* queryer);
  // Empties the table (every context closed), then stops and joins the thread.
  void stop();

  // Both queue work for the thread's next pass.
  void post(const std::string& hash, int kind);
  void add_trackers(const tracker_list_info_t& list);
  // Fills at most n records for the servers announcing `hash`; the count.
  int query(const std::string& hash, tracker_status_record* out, int n);

  // One pass at `now` (wall seconds); true when busy (an announce races over
  // the stream transport). Runs on the reactor thread, or in tests without it.
  bool run_pass(int64_t now);
  // Tests: the receiver and queryer without a thread, and the processor clock.
  void attach(i_task_receiver* receiver, i_task_queryer* queryer);
  void set_processor_clock(std::function<double()> seconds);
  // Tests: a look at the table under the server lock.
  void with_servers(const std::function<void(const server_table&)>& look);

private:
  void thread_main();
  void apply_addresses();
  void apply_requests();
  void add_default_trackers();
  void add_server(const tracker_addr_info& address);

  std::function<double()> m_processor_seconds; // constant after start
  double m_timer_start;                        // reactor thread only
  bool m_defaults_pending = true;              // reactor thread only
  i_task_receiver* m_receiver = nullptr;
  i_task_queryer* m_queryer = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};

  std::recursive_mutex m_server_lock;
  server_table m_servers; // guarded by m_server_lock
  std::recursive_mutex m_request_lock;
  std::vector<std::pair<std::string, int>> m_requests; // guarded by m_request_lock
  std::recursive_mutex m_list_lock;
  std::vector<tracker_addr_info> m_pending; // guarded by m_list_lock
};

} // namespace tracker_common
