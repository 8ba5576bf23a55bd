#pragma once
// The kernel's one doorway to the tracker-side services every running task
// keeps informed: the tracker client (through the task-tracker proxy), the
// peer-tracker client (through the peer-tracker proxy) and the media-server
// locator (through the tuner proxy). It owns the three proxies, steps them
// once per pool pass, and offers flat entry points (below) to the peers
// pools, the UI connection and the NAT detector.
//
// Threads: run() on the pool thread; the entry points from the peers pools',
// UI connection's and NAT detector's threads. run() and every entry point
// but task_tracker_query hold m_lock while they touch a proxy;
// task_tracker_query takes only the task-tracker stub's lock.
// create_visitors and stop_visitors belong to the start and stop sequences.
// The kernel's implementation of the services the proxies use must be
// installed (set_tracker_proxy_services) before create_visitors.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/CVmThreadResource.h"
#include "kernel/common/VmPeer.h"
#include "kernel/session/ptv_visitor.h"
#include "kernel/tracker/tas_maps.h"

class CVmTaskTrackerProxy;
class CVmPeerTrackerProxy;
class CVmTunerVistorProxy;

class CVmTrackerVisitorsProxy : public CVmThreadResource {
public:
  // The singleton, created on first use (stopped, without proxies).
  static CVmTrackerVisitorsProxy* instance();
  // Disconnects and deletes the proxies, then the singleton; a later
  // instance() starts afresh. REQUIRES: the pool no longer runs it.
  static void destroy();

  // Creates and connects the three proxies; entry points forward from now on.
  void create_visitors();
  // Stops the task queries and the peer-tracker task list and relogins; the
  // proxies keep stepping.
  void stop_visitors();
  // One step of the three proxies. Always 0.
  int32_t run() override;

  // Entry points; each is 0 and without effect while stopped.
  int task_tracker_announce(const std::string& hash);
  int task_tracker_scrape(const std::string& hash);
  int task_tracker_stop(const std::string& hash);
  // No lock, no stopped test: the number of status records written, or -1
  // when no tracker client is attached.
  int task_tracker_query(const std::string& hash, tracker_common::tracker_status_record* out, int max_count);
  int peer_tracker_report_task(const ptv::task_info& task);
  int peer_tracker_remove_task(const VM::peer& hash);
  // Called by the NAT detector on each pass: logs in once the NAT
  // information is ready or 25 s have passed.
  int peer_tracker_login();
  // Called by the NAT detector when it decided a NAT type: 0 accepted, -1 refused.
  int peer_tracker_relogin();
  int tuner_add_task(const std::string& hash, int32_t value);
  int tuner_remove_task(const std::string& hash);

  bool stopped() const { return m_stopped; }

private:
  CVmTrackerVisitorsProxy();
  ~CVmTrackerVisitorsProxy() override;
  void destroy_visitors();

  std::unique_ptr<CVmTaskTrackerProxy> m_task_tracker;
  std::unique_ptr<CVmPeerTrackerProxy> m_peer_tracker;
  std::unique_ptr<CVmTunerVistorProxy> m_tuner;
  bool m_stopped = true; // guarded by m_lock after create_visitors
  std::recursive_mutex m_lock;
};

// Flat entry points: each calls the member of the same name on instance().
int task_tracker_announce(const std::string& hash);
int task_tracker_scrape(const std::string& hash);
int task_tracker_stop(const std::string& hash);
int task_tracker_query(const std::string& hash, tracker_common::tracker_status_record* out, int max_count);
int peer_tracker_report_task(const ptv::task_info& task);
int peer_tracker_remove_task(const VM::peer& hash);
int tuner_add_task(const std::string& hash, int32_t value);
int tuner_remove_task(const std::string& hash);
