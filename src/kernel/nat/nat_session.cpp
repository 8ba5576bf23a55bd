/*
 * Runs one traversal as a state machine driven by ticks and received greetings. The first tick
 * sends a round of Hellos and later ticks repeat it once per period; a Hello or ACK from the peer
 * moves the status to kAnswered, and an ACK after that to kSuccess. What a round sends depends on
 * both NAT types, through a table of member functions that the constructor fills.
 */
#include "kernel/nat/nat_session.h"

#include <arpa/inet.h>

#include "foundation/VmFormat.h"
#include "kernel/nat/CVmSession.h"
#include "kernel/nat/nat_sessions.h"

namespace VM {

namespace {
// 9, 10 and 11 are 1, 2 and 4 with the second kind of probe answered; the
// table reads all three as 1.
int64_t table_type(int64_t type) { return type == 9 || type == 10 || type == 11 ? 1 : type; }
} // namespace

nat_session::nat_session(CVmSession& session, int64_t mode) : CVmNatSessionStrategy(session, mode) { build_table(); }

// Remote types 2 and 4 share one entry: local 0 greets plainly, 1 and 3 sweep ports, 2 and 4
// choose by mode. Remote type 0 gets no entry, so find_greeting returns null for it.
void nat_session::build_table() {
  for (int64_t local = 0; local <= 4; ++local) {
    m_table[{local, 1}] = &nat_session::hello_public;
    m_table[{local, 3}] = &nat_session::hello_public;
    greeting towards_symmetric = &nat_session::hello_public;
    if (local == 1 || local == 3) towards_symmetric = &nat_session::hello_predicted;
    if (local == 2 || local == 4) towards_symmetric = &nat_session::hello_by_mode;
    m_table[{local, 2}] = towards_symmetric;
    m_table[{local, 4}] = towards_symmetric;
  }
}

nat_session::greeting nat_session::find_greeting(int64_t local_type, int64_t remote_type) const {
  const auto it = m_table.find({table_type(local_type), table_type(remote_type)});
  return it == m_table.end() ? nullptr : it->second;
}

void nat_session::send_hellos() {
  const nataddr& local = session().local_nataddr();
  const nataddr& remote = session().remote_nataddr();
  // This Hello leaves before the table lookup, so it goes out even for a pair of types that has no
  // greeting.
  if (local.same_public_ip(remote) && !sockaddr_is_unusable(remote.get_local_address())) {
    dump(VM::format("Send to local address in old session strategy, session id is %1%|", session().sn()));
    session().send_to(remote.get_local_address(), kNatHello);
  }
  const greeting g = find_greeting(local.type(), remote.type());
  if (g == nullptr) {
    dump(VM::format("send-hello-fun[%1%=>%2%] is not avail|", local.type(), remote.type()));
    return;
  }
  (this->*g)();
}

void nat_session::hello_public() { session().send(kNatHello); }

void nat_session::hello_predicted() {
  port_sweep(1);
  session().send(kNatHello);
}

void nat_session::hello_by_mode() {
  if (mode() == 1) {
    hello_predicted();
  } else {
    port_sweep(2);
  }
}

// Offsets add up, because w keeps its port between rounds: from 5000 upward, step 1 sends to 5000,
// 5001 and 5003; downward, step 2 sends to 5000 and 4998.
void nat_session::port_sweep(int step) {
  const nataddr& remote = session().remote_nataddr();
  sockaddr_in w = remote.get_public_address();
  for (int i = 0; i < kPredictionCount; i += step) {
    uint16_t port = ntohs(w.sin_port);
    port = static_cast<uint16_t>(remote.port_direction() > 0 ? port + i : port - i);
    w.sin_port = htons(port);
    if (port == 0) w.sin_port = remote.get_local_address().sin_port;
    session().send_to(w, kNatHello);
  }
}

int64_t nat_session::tick() {
  switch (status()) {
  case kStart: {
    const sockaddr_in remote = session().remote_nataddr().get_public_address();
    dump(VM::format("Traversal session start, remote address: %1%:%2%|session id is %3%|", dotted(remote),
                    ntohs(remote.sin_port), session().sn()));
    set_status(kGreeting);
    send_hellos();
    restart_period();
    break;
  }
  case kGreeting:
    if (periods_exhausted()) {
      set_status(kFailure);
      dump(VM::format("Traversal session timeout, session fail, mode is %1%|status is %2%|session id is %3%|", mode(),
                      kGreeting, session().sn()));
    } else if (period_elapsed()) {
      next_period();
      send_hellos();
    }
    break;
  case kAnswered:
    // Running out of periods is a success here, since on_hello and on_ack set this status only
    // once the peer was heard.
    if (periods_exhausted()) {
      set_status(kSuccess);
    } else if (period_elapsed()) {
      next_period();
      if (mode() == 1) session().send(kNatAck);
    }
    break;
  default:
    break;
  }
  return status();
}

void nat_session::on_hello(const sockaddr_in& source, const nat_message_operator&) {
  session().set_remote_public_address(source);
  if (status() == kStart || status() == kGreeting) {
    set_status(kAnswered);
    session().send(kNatAck);
    restart_period();
  } else if (status() == kAnswered) {
    // A repeated Hello is acknowledged again, as the earlier ACK may be lost, but it does not
    // restart the periods.
    session().send(kNatAck);
  }
}

void nat_session::on_ack(const sockaddr_in& source, const nat_message_operator& message) {
  session().set_remote_public_address(source);
  // The first ACK heard while greeting is answered with one of ours; only an ACK received in
  // kAnswered completes the traversal.
  if (status() == kGreeting) {
    set_status(kAnswered);
    session().send(kNatAck);
    restart_period();
    return;
  }
  if (status() != kAnswered) return;
  set_status(kSuccess);
  // The ACK tells under which public address the other side saw us: a
  // symmetric NAT of ours chose that port towards this peer.
  const nataddr own = session().owner().local_nataddr();
  // A port reported with any other address does not belong to our known public address, so it is
  // not taken over.
  if ((own.type() == nt_symmetric_negative || own.type() == nt_symmetric_positive) && message.get_address() != 0 &&
      message.get_address() == own.get_public_address().sin_addr.s_addr) {
    session().owner().align(message.get_port());
  }
}

} // namespace VM
