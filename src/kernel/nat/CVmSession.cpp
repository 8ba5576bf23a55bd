/*
 * Binds one remote peer's addresses and session number to a greeting strategy chosen from the
 * remote id's version. Ticks and received greetings are handed to the strategy, which calls back
 * into send; send builds a sealed message and passes it to the owning manager. Relayed proxy
 * messages come first to the session itself, which restarts on an unknown number and otherwise
 * lets the strategy judge the result. Strategy and session hold on to each other, so the strategy
 * is created last, once the other members it may read are set.
 */
#include "kernel/nat/CVmSession.h"

#include <arpa/inet.h>

#include "foundation/VmFormat.h"
#include "kernel/common/VmPeerId.h"
#include "kernel/nat/nat_session.h"
#include "kernel/nat/nat_sessions.h"
#include "kernel/nat/nat_traversal_stat.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kSessionDumpCategory = 13;
constexpr uint16_t kNewProtocolVersion = 12;

void dump(const std::string& line) {
  if (dump_enabled(kSessionDumpCategory)) dump_write(kSessionDumpCategory, line);
}
} // namespace

CVmSession::CVmSession(VM::nat_sessions& owner, const VM::peer& local_id, const VM::peer& remote_id,
                       const VM::nataddr& local, const VM::nataddr& remote, int64_t sn, int64_t mode)
    : m_owner(owner), m_local_id(local_id), m_remote_id(remote_id), m_local(local), m_remote(remote), m_sn(sn) {
  create_strategy(mode);
}

// The last tick can still change the outcome: a new-protocol session in kGreeting whose third
// repetition has gone out turns to kFailure here and is counted so. That tick may also send a
// greeting through m_owner, so the manager must still be usable while its sessions are destroyed.
CVmSession::~CVmSession() {
  const int peer_class = new_protocol() ? 2 : 1;
  const int64_t status = m_strategy->tick();
  nat_traversal_stat::instance().count_session(m_local.type(), m_remote.type(), static_cast<int>(status),
                                               static_cast<int>(m_strategy->mode()), peer_class);
}

bool CVmSession::new_protocol() const {
  return peer_id_t(m_remote_id.data(), VM::peer::size()).version() >= kNewProtocolVersion;
}

// Runs once, from the constructor. The remote id does not change afterwards, so a reset keeps the
// same strategy object and mode. For a new-protocol remote, any mode other than 1 gets the passive
// strategy.
void CVmSession::create_strategy(int64_t mode) {
  const sockaddr_in remote = m_remote.get_public_address();
  if (new_protocol()) {
    if (mode == 1) {
      m_strategy = std::make_unique<CVmActiveStrategy>(*this, mode);
    } else {
      m_strategy = std::make_unique<CVmPassiveStrategy>(*this, mode);
    }
    dump(VM::format("Create new traversal session|remote address is %1%:%2%|nat type is %3%|mode is %4%|",
                    VM::dotted(remote), ntohs(remote.sin_port), m_remote.type(), mode));
  } else {
    m_strategy = std::make_unique<VM::nat_session>(*this, mode);
    dump(VM::format("Create old traversal session|remote address=%1%:%2%|nat type=%3%|mode=%4%|", VM::dotted(remote),
                    ntohs(remote.sin_port), m_remote.type(), mode));
  }
}

int64_t CVmSession::tick() { return m_strategy->tick(); }

// Kinds other than Hello and ACK are dropped without a log line. The session id logged is this
// session's own, not the one carried in the message.
void CVmSession::on_recv_from(const sockaddr_in& source, const VM::nat_message_operator& message) {
  if (message.kind() == VM::kNatHello) {
    dump(VM::format("Receive Hello message, from remote address %1%:%2%|session id is %3%|", VM::dotted(source),
                    ntohs(source.sin_port), m_sn));
    m_strategy->on_hello(source, message);
  } else if (message.kind() == VM::kNatAck) {
    dump(VM::format("[Receive ACK message, from remote address %1%:%2%|session id is %3%|", VM::dotted(source),
                    ntohs(source.sin_port), m_sn));
    m_strategy->on_ack(source, message);
  }
}

int CVmSession::on_proxy_message(const VM::proxy_message& m) {
  // A different number means the remote began a new traversal, so the session starts over with the
  // address that came along. The message's result is not looked at in this case.
  if (m.sn != m_sn) {
    dump(VM::format("NS:%1%|mode:%2% was reset by %3%|", m_sn, mode(), m.sn));
    reset(m.nataddr, m.sn);
    return 0;
  }
  const sockaddr_in now = m_remote.get_public_address();
  const sockaddr_in reported = m.nataddr.get_public_address();
  if (reported.sin_addr.s_addr != now.sin_addr.s_addr && reported.sin_port != now.sin_port && m.result == 0) {
    dump(VM::format("The remote address was reset: from %1%:%2% to %3%:%4%|session id is %5%|", VM::dotted(now),
                    ntohs(now.sin_port), VM::dotted(reported), ntohs(reported.sin_port), m_sn));
    m_remote.set_public_address(reported);
    m_strategy->set_status(CVmNatSessionStrategy::kStart);
  }
  m_strategy->on_proxy_message(m);
  return 1;
}

// Only the status goes back to kStart; a new-protocol strategy clears its period count on the next
// tick, which also sends the first greeting if that side greets.
void CVmSession::reset(const VM::nataddr& remote, int64_t sn) {
  m_remote = remote;
  m_sn = sn;
  m_strategy->set_status(CVmNatSessionStrategy::kStart);
}

void CVmSession::send(uint16_t kind) { send_to(m_remote.get_public_address(), kind); }

void CVmSession::send_to(const sockaddr_in& address, uint16_t kind) {
  VM::nat_message_operator m;
  m.set_kind(kind);
  m.set_sender_id(m_local_id);
  m.set_receiver_id(m_remote_id);
  // Replaces the fresh number that the message's constructor drew. The wire field has 32 bits, so
  // a number of -2 travels as 4294967294.
  m.set_session_id(static_cast<uint32_t>(m_sn));
  if (kind == VM::kNatAck) {
    // Tells the remote the address at which we see it. Both values are copied as the socket
    // address holds them, without a byte swap.
    m.set_address(address.sin_addr.s_addr);
    m.set_port(address.sin_port);
  }
  // Must follow the last setter: the check word covers all other words, and a later change would
  // make verify fail.
  m.seal();
  dump(VM::format(kind == VM::kNatHello ? "Send Hello message to remote address: %1%:%2%|session id is %3%|"
                                        : "Send ACK message to remote address: %1%:%2%|session id is %3%|",
                  VM::dotted(address), ntohs(address.sin_port), m_sn));
  const int r = m_owner.send_message(m.bytes().data(), address, VM::kNatMessageSize, 0);
  if (r != 0) {
    nat_traversal_stat::instance().count_failure(nat_traversal_stat::kSendError);
    // Overrides whatever status the strategy set just before it called send, so the next tick
    // reports the failure.
    m_strategy->set_status(CVmNatSessionStrategy::kFailure);
    dump(VM::format("Send message failed for result : %1%|", r));
  }
}

void CVmSession::set_remote_public_address(const sockaddr_in& address) { m_remote.set_public_address(address); }
