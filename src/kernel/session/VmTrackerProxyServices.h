#pragma once
// What the tracker visitor proxies need of the rest of the kernel, in one
// seam: the tracker, peer-tracker and media-server clients, the tracker-list
// locator, the tasks' peers pools, the task subsystem, the NAT information,
// the network status and the statistics reporter. The server-session layer
// sits below those modules, so the start sequence installs the kernel's
// implementation before create_visitors; tests install fakes. Until one is
// installed a null implementation answers: no clients, no pools, no tasks.
//
// Threads: called from the pool thread (proxy steps), the tracker clients'
// threads (queries) and the callers of the visitors proxy's entry points;
// implementations must be safe for that.

#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <memory>

#include "kernel/session/iTunerVisitor.h"
#include "kernel/session/ptv_visitor.h"
#include "kernel/session/task_peerinfo_t.h"
#include "kernel/tracker/i_task_visitor.h"

// The NAT information as the proxies read it.
struct tracker_nat_info {
  sockaddr_in local{};   // address and port in network order
  sockaddr_in public_address{}; // address and port in network order
  int32_t nat_type = 0;
  int32_t extra = 0;     // the value the login-server client puts in
  bool has_extra = false;
};

class IVmTrackerProxyServices {
public:
  virtual ~IVmTrackerProxyServices() = default;

  // --- tracker client and tracker-list locator ---
  virtual tracker_common::i_task_visitor* task_visitor() { return nullptr; }
  virtual void destroy_task_visitor() {}
  virtual int tracker_list_version() { return 0; }
  // 0 with the list copied, -1 when there is none.
  virtual int tracker_list(tracker_list_info_t& /*out*/) { return -1; }

  // --- peer-tracker client ---
  virtual std::unique_ptr<ptv::i_ptvisitor> make_peer_tracker_worker() { return nullptr; }

  // --- media-server locator ---
  virtual iTunerVisitor* tuner_visitor() { return nullptr; }
  virtual void destroy_tuner_visitor() {}

  // --- the tasks' peers pools ---
  // Hands a peer list to the pool registered under its hash; false (record
  // dropped) when there is none.
  virtual bool deliver_peer_list(std::unique_ptr<task_peerinfo_t> /*record*/) { return false; }
  virtual void set_rate_hint(const VM::peer& /*hash*/, int32_t /*sum*/, int32_t /*first*/) {}
  virtual void mark_rate_missing(const VM::peer& /*hash*/) {}

  // --- task subsystem ---
  // Fills the progress and second figure of a task record whose hash is set;
  // returns within the message pump's bounded wait.
  virtual void query_task_sync(tracker_common::task_info_t& /*record*/) {}
  virtual void collect_tracker_tasks(std::list<ptv::task_info>& /*out*/) {}

  // --- NAT, network, statistics, own identity ---
  virtual tracker_nat_info nat_info() { return {}; }
  // 2 means connected.
  virtual int32_t network_status() { return 0; }
  virtual void report_record(const char* /*text*/) {}
  virtual VM::peer own_peer_id() { return {}; }
  // The dotted kernel version text.
  virtual const char* kernel_version_text() { return "0.0.0.0"; }
};

// Installs the implementation (not owned; nullptr restores the null one).
void set_tracker_proxy_services(IVmTrackerProxyServices* services);
IVmTrackerProxyServices& tracker_proxy_services();
