/*
 * Keeps what one request needs between steps of its state machine: the connector, both buffers and
 * the current address. The context passes itself to the machine, whose states call back here to
 * send, receive, report and reset. Unsent bytes and incomplete replies stay in their buffers for a
 * later step. The single-server subclass adds redirects and hands results to the receiver.
 */
#include "kernel/tracker/tas_context_base.h"

#include <arpa/inet.h>

#include "foundation/VmClock.h"
#include "kernel/tracker/connector_base.h"
#include "kernel/tracker/task_state_machine.h"

namespace tracker_common {
namespace {
constexpr size_t kTasContextBaseReceiveChunk = 2048;
constexpr char kNoTask[] = "task not exist!";
} // namespace

tas_context_base::tas_context_base(const std::string& hash, int kind, int transport,
                                   tas_address primary, int group_flag, uint16_t group_rank,
                                   i_task_queryer* queryer, i_task_receiver* receiver)
    : m_machine(std::make_unique<task_state_machine>()),
      m_connector(connector_base::create(transport, primary.ip, primary.port)), m_queryer(queryer),
      m_receiver(receiver), m_hash(hash), m_primary(primary), m_current(primary), m_kind(kind),
      m_group_flag(group_flag), m_group_rank(group_rank) {}

// Defined here because the header only forward-declares the machine and connector types, and
// unique_ptr needs them complete to delete them.
tas_context_base::~tas_context_base() = default;

int tas_context_base::step(int64_t now) { return m_machine->step(now, *this); }

int tas_context_base::transport() const { return m_connector ? m_connector->transport() : -1; }

void tas_context_base::replace_connector(int transport) {
  m_connector = connector_base::create(transport, m_current.ip, m_current.port);
}

// With primary false a redirected address survives, so the next connect still goes to the server
// the redirect named.
void tas_context_base::reset(bool primary) {
  if (primary) m_current = m_primary;
  if (m_connector) m_connector->close();
  m_send.clear();
  m_receive.clear();
}

uint32_t tas_context_base::send_pending() {
  if (m_send.empty()) return kSendAll;
  const int sent = m_connector ? m_connector->send(m_send.data(), m_send.size()) : -1;
  if (sent < 0) return kSendError;
  if (static_cast<size_t>(sent) < m_send.size()) {
    // Only the unsent tail is kept: if 40 of 100 bytes go out, 60 wait for the next call. A send
    // of 0 bytes also counts as partial.
    m_send.erase(0, static_cast<size_t>(sent));
    return kSendPartial;
  }
  m_send.clear();
  return kSendAll;
}

uint32_t tas_context_base::receive_all() {
  if (!m_connector) return kRecvError;
  char chunk[kTasContextBaseReceiveChunk];
  int got = 0;
  while ((got = m_connector->recv(chunk, sizeof chunk)) > 0) {
    // Checked before the append, so the buffer never exceeds the limit.
    if (m_receive.size() + static_cast<size_t>(got) > kMaxReplyBytes) {
      tracker_set_last_error(kErrMalformed);
      return kRecvError;
    }
    m_receive.append(chunk, static_cast<size_t>(got));
  }
  return got < 0 ? kRecvError : kRecvOk;
}

void tas_context_base::mark_connect_start() { m_connect_start_ms = now_ms_absolute(); }

void tas_context_base::report_visit(bool failed) {
  // The same word means an error code after a failure and the milliseconds since
  // mark_connect_start after a success.
  const uint32_t value = failed ? tracker_last_error()
                                : static_cast<uint32_t>(now_ms_absolute() - m_connect_start_ms);
  const uint32_t ip = htonl(m_current.ip);
  const int t = transport();
  m_receiver->on_report(m_hash, ip, value, m_kind, t);
  m_receiver->on_connect(m_hash, ip, value, m_kind, t);
}

void tas_context_base::set_wait(int seconds) { m_machine->set_wait(seconds); }

int tas_context_single::redirect(int, uint32_t ip, uint16_t port) {
  if (ip == 0 || port == 0) {
    receiver().on_error(hash(), 0, kNoTask);
    return -1;
  }
  // Must precede set_current, while current() still names the old server.
  receiver().on_redirect(hash(), htonl(current().ip), htonl(ip));
  set_current({ip, port});
  // Both buffers belong to the exchange with the old server; the zero wait then lets the machine
  // reconnect without delay.
  send_buffer().clear();
  receive_buffer().clear();
  set_wait(0);
  return 0;
}

// Leaves the connector and buffers alone, so the primary address is used from the next connect on.
int tas_context_single::announce_now() {
  set_current(primary());
  set_wait(0);
  return 0;
}

void tas_context_single::deliver_peer_list(const announce_notify_t& notify) {
  receiver().on_peer_list(hash(), notify, group_flag(), group_rank());
}

void tas_context_single::deliver_scrape(const scp_notify_t& notify) { receiver().on_scrape(notify); }

} // namespace tracker_common
