#pragma once
// The part of the peer-tracker proxy that hears the peer-tracker client's
// results on the client's thread; it only reports and logs them.

#include "kernel/session/ptv_visitor.h"

class CVmPeerTrackerReceiver : public ptv::i_ptvisitor_notifier {
public:
  // Statistics record "dt=ptv...", dump and log record 205.
  void on_login(const sockaddr_in& server, const ptv::login_reply& reply, int unused) override;
  void on_result(const sockaddr_in& server, const VM::peer& hash, int kind) override;
  void on_redirect(const ptv::server_info& target, const sockaddr_in& server) override;
  void on_relogin(const ptv::server_info& server, uint32_t reason) override;
};
