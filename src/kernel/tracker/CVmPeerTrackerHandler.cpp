/*
 * Drives one server conversation as a state machine that the worker advances by calling run()
 * repeatedly. A step first handles the replies queued since the last one, then performs the action
 * of the current state, then checks the timers, so a reply that is already queued counts before
 * its deadline is judged. The usual path is kWaitLogin, kLoginDue, kLoginSent, kLoggedIn; kFailed
 * is a resting state that act() ignores until need_relogin(), retry_login() or set_state() moves
 * it on. Reports and removes stay in their lists until an acknowledgement pops them, which is what
 * makes resending work.
 */
#include "kernel/tracker/CVmPeerTrackerHandler.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "kernel/tracker/CVmPeerTrackerWorkerImp.h"
#include "plugin/Dump/VmDump.h"

namespace ptv {
namespace {

constexpr int kPeerTrackerHandlerDumpCategory = 25;

int64_t now_s() { return now_ms() / 1000; }

// Writes the high byte first, whatever the byte order of the machine: 0x1234 becomes 12 34.
void peer_tracker_handler_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
  peer_tracker_handler_put16(p, static_cast<uint16_t>(v >> 16));
  peer_tracker_handler_put16(p + 2, static_cast<uint16_t>(v));
}

} // namespace

CVmPeerTrackerHandler::CVmPeerTrackerHandler(uint32_t ip, uint16_t port) {
  m_server.sin_family = AF_INET;
  m_server.sin_port = port;
  m_server.sin_addr.s_addr = ip;
  const int64_t now = now_ms();
  m_heartbeat_time = m_heard_time = now / 1000;
  m_wait_start = m_report_time = m_remove_time = m_login_time = now;
  m_report_sent = m_heartbeat_sent = m_remove_sent = now;
}

CVmPeerTrackerHandler::~CVmPeerTrackerHandler() { dump("|deconstruct|" + where()); }

void CVmPeerTrackerHandler::connect() { m_state = kWaitLogin; }

std::string CVmPeerTrackerHandler::where() const {
  return VM::format("ip=%1%|port=%2%|", ip_to_string(ip()), port());
}

void CVmPeerTrackerHandler::dump(const std::string& text) const {
  if (dump_enabled(kPeerTrackerHandlerDumpCategory))
    dump_write(kPeerTrackerHandlerDumpCategory, text); // the dump adds the tag
}

// A datagram takes at most 8 entries; TCP sends the whole list in one message.
size_t CVmPeerTrackerHandler::batch_limit() const { return is_udp() ? kUdpBatch : SIZE_MAX; }

// Stamps the current sequence number, and send() advances it afterwards, so the first message
// after a reset carries 0 and the next one 1.
ptv_command_data CVmPeerTrackerHandler::command(int32_t type) const {
  ptv_command_data c;
  c.type = type;
  c.sequence = m_sequence;
  std::memcpy(c.peer_id, m_imp->client_info().peer_id, sizeof(c.peer_id));
  return c;
}

void CVmPeerTrackerHandler::run() {
  std::list<ptv_command_data> replies;
  // Swapping first means that a reply queued while these are handled waits for the next step
  // instead of extending this loop.
  replies.swap(m_replies);
  for (const auto& reply : replies) on_reply(reply);
  act();
  check_timers();
}

void CVmPeerTrackerHandler::act() {
  switch (m_state) {
  // Spends one step here, so the login goes out in a later run() at the earliest.
  case kWaitLogin: m_state = kLoginDue; break;
  case kLoginDue: send_login(); break;
  case kLoggingOut: send_logout(); break;
  case kLoggedIn:
    send_heartbeat();
    send_remove();
    send_report();
    break;
  default: break;
  }
}

void CVmPeerTrackerHandler::check_timers() {
  check_login_timeout();
  // Only an accepted login or a heartbeat reply renews m_heard_time; acknowledgements do not. With
  // a time-out of 60 and a last reply at second 100, second 160 still passes and 161 fails.
  if (m_state == kLoggedIn && now_s() - m_heard_time > m_server_timeout) {
    // Set before the callback, so a new state chosen there, for example through retry_login(), is
    // not overwritten.
    m_state = kFailed;
    m_heard_time = now_s();
    m_imp->on_server_timeout(*this);
  }
}

void CVmPeerTrackerHandler::check_login_timeout() {
  if (m_state != kLoginSent) return;
  const int64_t now = now_ms();
  // A reply may take exactly 10000 ms; the login fails from 10001 ms on.
  if (now - m_login_time <= kLoginReplyWindowMs) return;
  m_wait_start = now;
  m_state = kFailed;
  m_imp->on_login_timeout(*this);
}

void CVmPeerTrackerHandler::send_login() {
  const int64_t now = now_ms();
  if (now - m_wait_start <= m_wait) return;
  ptv_command_data c = command(kMsgLogin);
  // Copies raw leading bytes of the client description, so its memory layout is part of the login
  // message and it must be at least as large as the fixed part.
  std::memcpy(c.fixed, &m_imp->client_info(), sizeof(c.fixed));
  m_state = kLoginSent;
  send(c);
  m_login_time = now;
  if (m_login_pending == kPending) notify_result(kLogin, -1);
  m_login_pending = kPending;
  // Replaces the reports left from an earlier login with the current answer of the task query.
  m_reports.clear();
  m_imp->query_tasks(m_reports);
  dump(VM::format("|login|%1%task=%2%|", where(), m_reports.size()));
}

void CVmPeerTrackerHandler::send_heartbeat() {
  const int64_t now = now_s();
  // Compares whole seconds and must exceed the interval: at 30, a heartbeat sent at second 100 is
  // followed by one at 131.
  if (now - m_heartbeat_time <= m_heartbeat_interval) return;
  dump("|heartbeat|" + where());
  send(command(kMsgHeartbeat));
  m_heartbeat_time = now;
  m_heartbeat_sent = now_ms();
  // The previous heartbeat is still unanswered, so it is reported as -2 before the mark is reused
  // for this one.
  if (m_heartbeat_pending == kPending) notify_result(kHeartbeat, -2);
  m_heartbeat_pending = kPending;
}

void CVmPeerTrackerHandler::send_remove() {
  const int64_t now = now_ms();
  // Entries are not removed on sending, so without an acknowledgement the same front entries go
  // out again after more than 5000 ms.
  if (m_removes.empty() || now - m_remove_time <= kResendMs) return;
  m_remove_time = now;
  ptv_command_data c = command(kMsgRemove);
  uint32_t n = 0;
  // Takes entries from the front, where the acknowledgement also pops them. Of 20 removes, UDP
  // sends 8; an acknowledgement of 8 leaves 12 for later messages.
  for (auto it = m_removes.begin(); it != m_removes.end() && n < batch_limit(); ++it, ++n)
    c.body.append(reinterpret_cast<const char*>(it->data()), VM::peer::size());
  put32(c.fixed, n);
  if (m_remove_pending == kPending) notify_result(kRemove, -3);
  m_remove_sent = now;
  m_remove_pending = kPending;
  dump(VM::format("|%1% remove|%2%remove num=%3%|", is_udp() ? "udp" : "tcp", where(),
                  m_removes.size()));
  send(c);
}

void CVmPeerTrackerHandler::send_report() {
  const int64_t now = now_ms();
  if (m_reports.empty() || now - m_report_time <= kResendMs) return;
  m_report_time = now;
  ptv_command_data c = command(kMsgReport);
  uint32_t n = 0;
  for (auto it = m_reports.begin(); it != m_reports.end() && n < batch_limit(); ++it, ++n) {
    uint8_t entry[kReportEntrySize];
    std::memcpy(entry, it->hash.data(), VM::peer::size());
    // The progress follows the hash at offset 20, high byte first; the two reserved bytes are
    // copied as they lie in memory.
    peer_tracker_handler_put16(entry + 20, it->progress);
    std::memcpy(entry + 22, &it->reserved, 2);
    c.body.append(reinterpret_cast<const char*>(entry), sizeof(entry));
  }
  put32(c.fixed, n);
  dump(VM::format("|%1% report|%2%report num=%3%|", is_udp() ? "udp" : "tcp", where(),
                  m_reports.size()));
  send(c);
  if (m_report_pending == kPending) notify_result(kReport, -4);
  m_report_sent = now;
  m_report_pending = kPending;
}

void CVmPeerTrackerHandler::send_logout() {
  // TCP sends no logout and stays in its state.
  if (!is_udp()) return;
  const ptv_command_data c = command(kMsgLogout);
  // Leaving kLoggingOut makes sure that the next step does not send the logout again.
  m_state = kFailed;
  notify_result(kLogout, static_cast<int32_t>(now_ms() - m_wait_start));
  send(c);
}

void CVmPeerTrackerHandler::on_reply(const ptv_command_data& reply) {
  const int64_t now = now_ms();
  switch (reply.type) {
  case kReplyLoginAccepted:
    m_server_timeout = fixed_u16(reply, 0);
    m_heartbeat_interval = fixed_u16(reply, 2);
    // Queries the tasks once more, so changes made while the login was under way are included.
    m_reports.clear();
    m_imp->query_tasks(m_reports);
    m_heartbeat_time = m_heard_time = now / 1000;
    dump(VM::format("|login success|%1%timeout=%2%|interval=%3%|", where(), m_server_timeout,
                    m_heartbeat_interval));
    m_state = kLoggedIn;
    break;
  case kReplyHeartbeat:
    dump("|heartbeat resp|" + where());
    m_heard_time = now / 1000;
    m_heartbeat_pending = kIdle;
    notify_result(kHeartbeat, static_cast<int32_t>(now - m_heartbeat_sent));
    break;
  case kReplyFailed: m_state = kFailed; break;
  case kReplyReportAck: {
    const uint32_t n = fixed_u32(reply, 0);
    for (uint32_t i = n; i >= 1; --i) {
      // Both i and the list shrink by one per round, so this test decides in the first round. A
      // count of 3 with 5 reports pops 3; a count of 6 with 5 reports pops none.
      if (i > m_reports.size()) break;
      // The notifier gets the hash before pop_front() destroys the entry that holds it.
      m_imp->notifier()->on_result(m_server, m_reports.front().hash, kReport);
      m_reports.pop_front();
      m_report_pending = kIdle;
      notify_result(kReport, static_cast<int32_t>(now - m_report_sent));
    }
    // The next batch waits a full resend period from this acknowledgement.
    m_report_time = now;
    break;
  }
  case kReplyRemoveAck: {
    const uint32_t n = fixed_u32(reply, 0);
    // Unlike for reports, a count above the list size removes what is there: 6 with 5 entries pops
    // 5.
    for (uint32_t i = 0; i < n && !m_removes.empty(); ++i) {
      m_imp->notifier()->on_result(m_server, m_removes.front(), kRemove);
      m_removes.pop_front();
      m_remove_pending = kIdle;
      notify_result(kRemove, static_cast<int32_t>(now - m_remove_sent));
    }
    break;
  }
  case kReplyRedirect: {
    server_info target;
    // Converted to network order to match how server addresses are held; the port stays in host
    // order.
    target.ip = htonl(fixed_u32(reply, 0));
    target.port = fixed_u16(reply, 4);
    dump(VM::format("|recv redirect|ip=%1%|port=%2%|", ip_to_string(target.ip), target.port));
    notify_result(kLogin, static_cast<int32_t>(now - m_login_time));
    m_imp->redirect(*this, target);
    // Set after redirect(), so this handler ends up in kFailed whatever state it had during that
    // call.
    m_state = kFailed;
    break;
  }
  default: break;
  }
}

// Here tu is elapsed milliseconds, or a negative code when an earlier request was still marked
// pending: -1 login, -2 heartbeat, -3 remove, -4 report.
void CVmPeerTrackerHandler::notify_result(int32_t kind, int32_t tu) {
  login_reply reply;
  reply.type = kind;
  reply.tu = tu;
  reply.ptl = is_udp();
  reply.port = port();
  reply.ip = ip();
  reply.name = m_imp->server_name(ip(), port());
  m_imp->notifier()->on_login(m_server, reply, 0);
}

void CVmPeerTrackerHandler::add_reports(const std::list<task_info>& tasks) {
  // A newer report for the same hash replaces the older one and moves to the end: A, B plus a new
  // B gives A, new B.
  m_reports.remove_if([&](const task_info& t) {
    return std::any_of(tasks.begin(), tasks.end(), [&](const task_info& n) { return n.hash == t.hash; });
  });
  m_reports.insert(m_reports.end(), tasks.begin(), tasks.end());
  dump(VM::format("|handler report|%1%report=%2%|", where(), m_reports.size()));
}

void CVmPeerTrackerHandler::add_removes(const std::list<VM::peer>& hashes) {
  m_removes.remove_if([&](const VM::peer& h) {
    return std::find(hashes.begin(), hashes.end(), h) != hashes.end();
  });
  m_removes.insert(m_removes.end(), hashes.begin(), hashes.end());
  dump(VM::format("|handler remove|%1%remove=%2%|", where(), m_removes.size()));
}

// Keeps the wait, the remove list and the pending marks; send_login() refills the reports.
void CVmPeerTrackerHandler::need_relogin() {
  m_state = kLoginDue;
  m_sequence = 0;
  dump("|need relogin|" + where());
}

void CVmPeerTrackerHandler::retry_login(int32_t seconds) {
  const int64_t now = now_ms();
  // Widened before multiplying, so a large number of seconds cannot overflow 32 bits.
  m_wait = static_cast<int64_t>(seconds) * 1000;
  m_wait_start = now;
  m_heartbeat_time = m_heard_time = now / 1000;
  m_report_time = m_remove_time = now;
  m_state = kWaitLogin;
  // Requests from before the retry are forgotten, so the next sends do not report them as
  // unanswered.
  m_report_pending = m_remove_pending = m_heartbeat_pending = m_login_pending = kIdle;
  dump(VM::format("|retry login|%1%wait time=%2%|type=%3%|", where(), m_wait, is_udp()));
}

} // namespace ptv
