/*
 * Runs the greeting state machines of the new protocol and the period counting they share. tick
 * sends greetings and ends a session by time, while on_hello and on_ack move the status when the
 * remote is heard. The active side passes from greeting through answered to success; the passive
 * side goes from greeting straight to success on an ACK. Messages leave through the session, whose
 * send sets kFailure when the transport refuses, so a new status must be set before the send that
 * goes with it, or it would overwrite the failure.
 */
#include "kernel/nat/CVmNatSessionStrategy.h"

#include <arpa/inet.h>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/nat/CVmSession.h"
#include "kernel/nat/nat_traversal_stat.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kNatSessionStrategyDumpCategory = 13;
} // namespace

CVmNatSessionStrategy::CVmNatSessionStrategy(CVmSession& session, int64_t mode)
    : m_start(static_cast<int32_t>(now_ms())), m_mode(mode), m_session(session) {}

// A session put back to kStart still holds its old count; the first tick clears it through this
// call.
void CVmNatSessionStrategy::restart_period() {
  m_count = 0;
  m_start = static_cast<int32_t>(now_ms());
}

bool CVmNatSessionStrategy::period_elapsed() const {
  return static_cast<int32_t>(now_ms()) - m_start >= kPeriodMs;
}

void CVmNatSessionStrategy::next_period() {
  ++m_count;
  m_start = static_cast<int32_t>(now_ms());
}

void CVmNatSessionStrategy::dump(const std::string& line) const {
  if (dump_enabled(kNatSessionStrategyDumpCategory))
    dump_write(kNatSessionStrategyDumpCategory, line);
}

// A non-zero result takes effect in whatever status the strategy is, kSuccess included.
void CVmNatSessionStrategy::on_proxy_message(const VM::proxy_message& m) {
  if (m.result == 0) return;
  nat_traversal_stat::instance().count_failure(nat_traversal_stat::kProxyFailure);
  m_status = kFailure;
  dump(VM::format("On proxy message failed for result : %1%|mode is %2%|", m.result, m_mode));
}

namespace {

std::string start_line(const char* text, const CVmSession& s) {
  const sockaddr_in remote = s.remote_nataddr().get_public_address();
  return VM::format(text, VM::dotted(remote), ntohs(remote.sin_port), s.sn());
}

} // namespace

// ---- new protocol, starting side -------------------------------------------

int64_t CVmActiveStrategy::tick() {
  // A side whose own NAT is not of the cone type sends no Hello and waits for the remote's; its
  // periods run out all the same.
  const bool greets = session().local_nataddr().type() == VM::nt_cone;
  switch (status()) {
  case kStart:
    dump(start_line("Traversal session start|remote address: %1%:%2%|session id: %3%|", session()));
    set_status(kGreeting);
    if (greets) session().send(VM::kNatHello);
    restart_period();
    break;
  case kGreeting:
    // Tested before the elapsed time: with Hellos at 0, 3, 6 and 9 s the count is then 3, and the
    // next tick fails the session without waiting until 12 s.
    if (periods_exhausted()) {
      set_status(kFailure);
      dump(VM::format("Traversal session timeout, session fail|mode is %1%|status is %2%|session id is %3%|", mode(),
                      kGreeting, session().sn()));
    } else if (period_elapsed()) {
      next_period();
      if (greets) session().send(VM::kNatHello);
    }
    break;
  case kAnswered:
    // Running out of periods is a success here, because the remote's Hello has arrived and only
    // its ACK is missing.
    if (periods_exhausted()) {
      set_status(kSuccess);
      dump(VM::format("Traversal session timeout, session succeed and status is %1%|", kAnswered));
    } else if (period_elapsed()) {
      next_period();
      session().send(VM::kNatAck);
    }
    break;
  default:
    break;
  }
  return status();
}

void CVmActiveStrategy::on_hello(const sockaddr_in& source, const VM::nat_message_operator&) {
  session().set_remote_public_address(source);
  // A repeated Hello gets no ACK of its own; tick already repeats the ACK each period while
  // answered.
  if (status() != kGreeting) return;
  set_status(kAnswered);
  session().send(VM::kNatAck);
  // Gives the answered stage its full number of periods, however many the greeting stage used up.
  restart_period();
}

void CVmActiveStrategy::on_ack(const sockaddr_in& source, const VM::nat_message_operator&) {
  session().set_remote_public_address(source);
  if (status() == kAnswered) set_status(kSuccess);
}

// ---- new protocol, answering side ------------------------------------------

int64_t CVmPassiveStrategy::tick() {
  switch (status()) {
  case kStart:
    dump(start_line("Traversal session start|remote address: %1%:%2%|session id is %3%|", session()));
    set_status(kGreeting);
    session().send(VM::kNatHello);
    restart_period();
    break;
  case kGreeting:
    if (periods_exhausted()) {
      set_status(kFailure);
      dump(VM::format("Traversal session timeout, session fail|mode is %1%|status is %2%|session id is %3%|", mode(),
                      kGreeting, session().sn()));
    } else if (period_elapsed()) {
      next_period();
      session().send(VM::kNatHello);
    }
    break;
  default:
    break;
  }
  return status();
}

// The starting side's Hellos come every 3 s, as ours do. Were each one to
// move our period's start, a side whose own first Hello was lost could see
// its next one pushed back again and again and never greet until the other
// side gives up. A Hello therefore renews our periods but keeps our rhythm.
void CVmPassiveStrategy::on_hello(const sockaddr_in& source, const VM::nat_message_operator&) {
  // Stored in every status, so a Hello that comes before the first tick already directs our first
  // greeting.
  session().set_remote_public_address(source);
  if (status() == kGreeting) renew_periods();
}

void CVmPassiveStrategy::on_ack(const sockaddr_in& source, const VM::nat_message_operator&) {
  session().set_remote_public_address(source);
  if (status() != kGreeting) return;
  set_status(kSuccess);
  // Sent to the address just stored, and only once, since a second ACK no longer finds kGreeting.
  session().send(VM::kNatAck);
}
