#pragma once
// The kernel's implementation of the services the tracker visitor proxies
// use (kernel/session/VmTrackerProxyServices.h): the start sequence installs
// it before it creates the proxies. It reaches the tracker client, the
// tracker-list locator, the peers pools, the task container, the message
// pump, the NAT interface, the network status and the statistics reporter.

#include <atomic>

#include "kernel/CVmNsiObserver.h"
#include "kernel/session/VmTrackerProxyServices.h"

class CVmTrackerProxyServices : public IVmTrackerProxyServices, public CVmNsiObserver {
public:
  static CVmTrackerProxyServices& instance();
  // Installs the singleton for the proxies and lets it follow the network
  // status. Start sequence, before create_visitors.
  static void install();

  // Network status as the proxies read it: the indicator's own status (0
  // none, 1 found by its poll, 2 set by the application). A notice of 3 (the
  // local address changed, the status kept) changes nothing.
  int32_t on_network_status(int32_t status) override;

  tracker_common::i_task_visitor* task_visitor() override;
  void destroy_task_visitor() override;
  // The media-server locator (kernel/source), made on first use.
  iTunerVisitor* tuner_visitor() override;
  void destroy_tuner_visitor() override;
  int tracker_list_version() override;
  int tracker_list(tracker_list_info_t& out) override;
  std::unique_ptr<ptv::i_ptvisitor> make_peer_tracker_worker() override;
  bool deliver_peer_list(std::unique_ptr<task_peerinfo_t> record) override;
  void set_rate_hint(const VM::peer& hash, int32_t sum, int32_t first) override;
  void mark_rate_missing(const VM::peer& hash) override;
  void query_task_sync(tracker_common::task_info_t& record) override;
  void collect_tracker_tasks(std::list<ptv::task_info>& out) override;
  tracker_nat_info nat_info() override;
  int32_t network_status() override;
  void report_record(const char* text) override;
  VM::peer own_peer_id() override;
  const char* kernel_version_text() override;

private:
  std::atomic<int32_t> m_network_status{0};
};
