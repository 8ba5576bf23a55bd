#pragma once
// The tracker-list locator: asks the two location servers (every address
// their names resolve to, over UDP and TCP) which tracker servers to use,
// holds the first answer, saves it in the configuration and ends its thread.
// Until a server answers it falls back to the list an earlier run saved.
//
// Threads: the start and stop sequence call instance/start/stop; the
// locator's own thread runs every step; the tracker proxies read the list
// with get_list_version/get_tracker_list from their thread (under m_lock).

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "kernel/tracker/CVmTlrTask.h"
#include "kernel/tracker/CVmTrackerListStore.h"
#include "kernel/tracker/tracker_list_info_t.h"

class CVmLocationVisitor {
public:
  // The singleton, created on first use.
  static CVmLocationVisitor* instance();
  // Joins the thread (if any), destroys every task and the singleton; 0.
  // Item 121 stays as the first run read it: it is read once per process.
  static int stop();
  // Tests: the next run reads item 121 again, as a new process would.
  static void forget_process_items();

  // Resets the flags, stamps the start time and starts the thread; 0, or -1
  // when no thread can be made.
  int start();
  // 0 until a list is held; each list taken in carries the next number.
  int get_list_version();
  // Copies the held list; 0.
  int get_tracker_list(tracker_list_info_t& out);

  // One step of the thread (tests drive it without the thread).
  void step();
  bool stopped() const { return m_stop_flag; }
  size_t task_count() const { return m_tasks.size(); }

private:
  CVmLocationVisitor() = default;

  void thread_main();
  void resolve_servers();
  void resolve_server(const std::string& host, bool& flag, uint16_t port, int url_code);
  void run_tasks();
  void add_saved_server();
  void report_list(uint32_t ip);
  void delete_tasks();

  std::atomic<bool> m_stop_flag{false};
  bool m_resolve_first = true;
  bool m_resolve_second = true;
  int32_t m_start_ms = 0;
  int m_version = 0;
  bool m_use_local = false;
  std::thread m_thread;
  std::set<uint32_t> m_known_addresses;
  CVmTrackerListStore m_store;
  std::list<std::unique_ptr<CVmTlrTask>> m_tasks;
  std::recursive_mutex m_lock;
  tracker_list_info_t m_current; // guarded by m_lock
};
