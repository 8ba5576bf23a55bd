#pragma once
// Stands between the tasks and the tracker client: records each task's
// announce, scrape and stop requests with a time stamp, sends them at a
// limited rate (3 announces a second, one scrape every 5 s once the network
// is connected, stops at once; a task's announce and stop in the order of
// their time stamps), keeps the client's tracker list current from the
// tracker-list locator (looked at every 30 s), and carries the client's
// replies back to the tasks' peers pools, reporting how long each request
// waited.
//
// Threads: announce_task, scrape_task, stop_task, step, attach and detach run
// under the tracker visitors proxy's lock (pool thread or the entry points'
// callers). The queryer and receiver parts are called on the client's thread.
// Hashes are the tasks' 20 raw bytes.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "foundation/VmTimer.h"
#include "kernel/session/CVmTaskTrackerQueryer.h"
#include "kernel/session/CVmTaskTrackerReceiver.h"
#include "kernel/session/CVmTaskTrackerStub.h"

class CVmTaskTrackerProxy : public CVmTaskTrackerQueryer,
                            public CVmTaskTrackerReceiver,
                            public CVmTaskTrackerStub {
public:
  static constexpr int32_t kAnnouncesPerWindow = 3;
  static constexpr double kWindowSeconds = 1.0;
  static constexpr double kScrapeSeconds = 5.0;
  static constexpr double kTrackerListSeconds = 30.0;
  static constexpr int32_t kConnected = 2;

  CVmTaskTrackerProxy() = default;
  ~CVmTaskTrackerProxy() override = default;

  // Takes the tracker client and starts it with this proxy's receiver and
  // queryer; the client's answer, or -1 when there is none.
  int attach();
  // Destroys the tracker client.
  int detach();
  int mark_stopped();
  int announce_task(const std::string& hash);
  int scrape_task(const std::string& hash);
  int stop_task(const std::string& hash);
  int step();

  // For tests.
  size_t announce_requests() const { return m_announce_requests.size(); }
  size_t stop_requests() const { return m_stop_requests.size(); }
  size_t scrape_requests() const { return m_scrape_requests.size(); }
  int32_t applied_list_version() const { return m_applied_list_version; }

private:
  void dispatch_requests();
  void dispatch_tracker_list();
  void dispatch_scrape();
  void handle_replies();

  int32_t m_applied_list_version = 0;
  bool m_trackers_wanted = true;
  VM::timer m_announce_window;
  VM::timer m_tracker_list_timer;
  VM::timer m_scrape_timer;
  std::map<std::string, int32_t> m_announce_requests; // guarded by the visitors lock
  std::map<std::string, int32_t> m_stop_requests;     // guarded by the visitors lock
  std::set<std::string> m_scrape_requests;            // guarded by m_scrape_mutex
  std::map<std::string, int32_t> m_announces_waiting; // guarded by m_announce_wait_mutex
  std::map<std::string, int32_t> m_scrapes_waiting;   // guarded by m_scrape_wait_mutex
  std::recursive_mutex m_scrape_mutex;
  std::recursive_mutex m_announce_wait_mutex;
  std::recursive_mutex m_scrape_wait_mutex;
  int32_t m_announces_in_window = 0;
};
