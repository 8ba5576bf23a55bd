#pragma once
// The peer-tracker client: keeps the kernel logged in to every peer-tracker
// server it knows (the two default servers, the first address of every group
// of the tracker list, and redirect targets), reports and removes tasks and
// keeps each login alive with heartbeats.
//
// Threads: the owner (the peer-tracker proxy) calls the i_ptvisitor
// operations; they hand data to the worker's thread through queues under
// m_queue_mutex. The worker's thread does all protocol work and calls the
// querier and notifier. logout() joins the thread and then runs one last pass
// on the caller's thread.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/session/ptv_visitor.h"
#include "kernel/tracker/CVmPeerTrackerWorkerImp.h"

namespace ptv {

class CVmPeerTrackerWorker : public i_ptvisitor {
public:
  enum class Threading { kOwnThread, kManual };
  enum dns_phase : int32_t { kDnsPending = 0, kDnsDone = 1, kDnsNoServer = 2, kDnsStopping = 3 };
  static constexpr int64_t kDnsRetryMs = 500000;
  static constexpr int64_t kPassMs = 100;

  // kManual starts no thread: the test drives run_pass() itself.
  explicit CVmPeerTrackerWorker(Threading threading = Threading::kOwnThread);
  ~CVmPeerTrackerWorker() override;

  int login(i_ptvisitor_notifier* notifier, i_ptvisitor_querier* querier,
            const local_client_info& info) override;
  int report(const std::list<task_info>& tasks) override;
  int remove(const std::list<VM::peer>& hashes) override;
  int relogin(const local_client_info& info, uint16_t unused_value, bool unused_flag) override;
  int set_tracker_addrs(const tracker_list_info_t& list) override;
  int logout() override;

  // One pass of the thread's loop (without its sleep).
  void run_pass();

  // For tests and diagnostics; meaningful on the worker's thread or when it is idle.
  CVmPeerTrackerWorkerImp* imp() { return m_imp.get(); }
  int32_t dns_phase() const { return m_dns_phase; }

private:
  void run();
  void resolve_default_servers();

  const Threading m_threading;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::unique_ptr<CVmPeerTrackerWorkerImp> m_imp;
  std::atomic<int32_t> m_dns_phase{kDnsPending};
  int64_t m_dns_time;

  std::mutex m_queue_mutex;
  // Guarded by m_queue_mutex.
  std::list<task_info> m_reported;
  std::list<VM::peer> m_removed;
  std::list<server_info> m_pending_servers;
  bool m_relogin = false;
  local_client_info m_relogin_info;
};

} // namespace ptv
