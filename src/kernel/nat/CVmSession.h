#pragma once
// One traversal session with one remote peer: both sides' NAT addresses,
// the session number both sides share, and the strategy that decides when
// to greet. Owned by the NAT session manager's session map; used on the
// thread-pool thread that runs the manager.

#include <netinet/in.h>

#include <cstdint>
#include <memory>

#include "kernel/common/VmPeer.h"
#include "kernel/nat/CVmNatSessionStrategy.h"
#include "kernel/nat/nat_message.h"
#include "kernel/nat/proxy_message.h"
#include "kernel/natdetector/nataddr.h"

namespace VM {
class nat_sessions;
}

class CVmSession {
public:
  // Mode 1: this side started the traversal; mode 2: it answers a request.
  // The strategy follows the remote id's version (12 or more: new protocol).
  CVmSession(VM::nat_sessions& owner, const VM::peer& local_id, const VM::peer& remote_id,
             const VM::nataddr& local, const VM::nataddr& remote, int64_t sn, int64_t mode);
  // Ticks the strategy once more and counts the session.
  ~CVmSession();
  CVmSession(const CVmSession&) = delete;
  CVmSession& operator=(const CVmSession&) = delete;

  // The strategy's tick: 4 success, 5 failure, else still running.
  int64_t tick();
  void on_recv_from(const sockaddr_in& source, const VM::nat_message_operator& message);
  // 1 when the message belonged to the current sn, 0 when it restarted the
  // session (new sn and remote address; the strategy does not see it).
  int on_proxy_message(const VM::proxy_message& message);
  void reset(const VM::nataddr& remote, int64_t sn);

  // Greetings of a kind to the remote public address or to `address`; a
  // greeting that cannot be handed to the transport fails the session.
  void send(uint16_t kind);
  void send_to(const sockaddr_in& address, uint16_t kind);
  void set_remote_public_address(const sockaddr_in& address);

  int64_t sn() const { return m_sn; }
  int64_t mode() const { return m_strategy->mode(); }
  const VM::peer& remote_id() const { return m_remote_id; }
  const VM::nataddr& local_nataddr() const { return m_local; }
  const VM::nataddr& remote_nataddr() const { return m_remote; }
  CVmNatSessionStrategy& strategy() const { return *m_strategy; }
  VM::nat_sessions& owner() const { return m_owner; }
  // True for a remote of the new protocol (id version 12 or more).
  bool new_protocol() const;

private:
  void create_strategy(int64_t mode);

  VM::nat_sessions& m_owner;
  VM::peer m_local_id;
  VM::peer m_remote_id;
  VM::nataddr m_local;
  VM::nataddr m_remote;
  int64_t m_sn;
  std::unique_ptr<CVmNatSessionStrategy> m_strategy;
};
