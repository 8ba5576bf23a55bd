#pragma once
// Connects the kernel to the peer-tracker client: logs it in once the NAT
// information carries the login server's value (or 25 s after creation),
// asks for a relogin when the NAT situation changed, hands the tasks that
// the peers pools report or remove to the client in one batch per step,
// keeps the client's tracker list current, and answers which tasks run.
//
// Threads: every operation but logout() runs under the tracker visitors
// proxy's lock, which guards the lists, flags and client info; logout()
// takes the stub lock. The querier and receiver parts run on the client's
// thread.

#include <cstdint>
#include <list>

#include "foundation/VmTimer.h"
#include "kernel/session/CVmPeerTrackerQueryer.h"
#include "kernel/session/CVmPeerTrackerReceiver.h"
#include "kernel/session/CVmPeerTrackerStub.h"

class CVmPeerTrackerProxy : public CVmPeerTrackerReceiver,
                            public CVmPeerTrackerQueryer,
                            public CVmPeerTrackerStub {
public:
  static constexpr double kLoginFallbackSeconds = 25.0;
  static constexpr double kTrackerListSeconds = 30.0;

  CVmPeerTrackerProxy() = default;
  ~CVmPeerTrackerProxy() override = default;

  // Creates the client; it does nothing until logged in.
  int start_worker();
  int login();
  // 0 accepted (the next step relogs in), -1 refused.
  int relogin();
  int report_task(const ptv::task_info& task);
  int remove_task(const VM::peer& hash);
  int step();
  int mark_stopped();
  // Logs the client out if a login was made.
  int logout();

  // For tests.
  bool logged_in() const { return m_logged_in; }
  const std::list<ptv::task_info>& report_list() const { return m_report_list; }
  const std::list<VM::peer>& removed_list() const { return m_removed_list; }
  const ptv::local_client_info& client_info() const { return m_client_info; }

private:
  void fill_client_info();
  bool nat_changed() const;
  void dispatch_tracker_list();

  std::list<ptv::task_info> m_report_list;
  std::list<VM::peer> m_removed_list;
  VM::timer m_login_timer;
  bool m_logged_in = false;
  int32_t m_applied_list_version = 0;
  bool m_trackers_wanted = true;
  VM::timer m_tracker_list_timer;
  bool m_relogin_pending = false;
  ptv::local_client_info m_client_info;
};
