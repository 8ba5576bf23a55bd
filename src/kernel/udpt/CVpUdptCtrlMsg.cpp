/*
 * Carries control messages both ways: outgoing units queue until the single outstanding slot is
 * free, and incoming messages queue until the upper layer can take them. Each tick admits before
 * it checks, so a message entering the slot is sent on that same tick. A received ACK only marks
 * its element, and a received message is queued and acknowledged at once; results and messages go
 * up to the connection set from the tick.
 */
#include "kernel/udpt/CVpUdptCtrlMsg.h"

#include <algorithm>

#include "kernel/common/VmNet.h"
#include "kernel/udpt/CVpUdpts.h"

namespace {

constexpr int kControlCommand = 3;
constexpr int kAckCommand = 4;

} // namespace

CVpUdptCtrlMsg::CVpUdptCtrlMsg(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state)
    : CVpUdptSendReq(set, address, port, state) {}

CVpUdptCtrlMsg::~CVpUdptCtrlMsg() = default;

void CVpUdptCtrlMsg::post_control(std::unique_ptr<CVpPerIOPkt> unit) {
  m_pending.push_back(std::move(unit));
}

void CVpUdptCtrlMsg::tick_control() {
  admit();
  check();
  deliver();
  idle_close();
}

// The emptiness test holds the window to one message. After number 32766, m_next stands at 32767
// and the modulo turns it into 0 on the next admission.
void CVpUdptCtrlMsg::admit() {
  if (m_outstanding.size() >= kRecent || !m_outstanding.empty() || m_pending.empty()) return;
  m_next %= kSequenceSpan;
  element_ e;
  e.unit = std::move(m_pending.front());
  m_pending.pop_front();
  m_outstanding.emplace(m_next, std::move(e));
  ++m_next;
}

void CVpUdptCtrlMsg::check() {
  if (m_outstanding.empty()) return;
  auto it = m_outstanding.begin();
  element_& e = it->second;
  if (e.state == kAdmitted || e.state == kSent) {
    // An admitted message goes out on the tick that admits it, however
    // young the kernel clock is.
    if (e.state == kAdmitted || now_ms() - e.last_send > e.time_out) raise(it->first, e, kTimeOut);
    return;
  }
  if (e.state == kAcked || e.state == kGivenUp) {
    const int code = e.state == kAcked ? 0 : -1;
    // The unit is moved out before the erase, which leaves e dangling; nothing may use e after it.
    auto unit = std::move(e.unit);
    m_outstanding.erase(it);
    m_set.complete(key(), code, std::move(unit), udpt::kCompleteSend, m_sock);
  }
}

void CVpUdptCtrlMsg::raise(int32_t key, element_& e, Event event) {
  if (e.state == kAdmitted && event == kTimeOut) {
    send_element(key, e);
  } else if (e.state == kSent && event == kTimeOut) {
    // tries counts the sends already made: at 4 a fifth goes out, at 5 the time-out gives up, and
    // the next tick reports it.
    if (e.tries <= kMaxTries - 1) {
      send_element(key, e);
    } else {
      e.state = kGivenUp;
    }
  } else if (e.state == kSent && event == kAck) {
    e.state = kAcked;
  }
}

// The unit stays in the element, so every resend carries the same node under the same number and
// the receiver can recognise the copy.
void CVpUdptCtrlMsg::send_element(int32_t key, element_& e) {
  CVpPacket packet(kControlCommand, m_port, m_address, static_cast<uint32_t>(key));
  const CVmNode& node = e.unit->node;
  packet.set_payload(node.payload_data(), static_cast<uint32_t>(node.payload().size()));
  udpt_dump("|send ctl msg|ip=%1%|port=%2%|ctl cmd=%3%|APP CMD=%4%|", udpt::dotted(m_address),
            m_port, kControlCommand, node.type);
  send(packet);
  e.last_send = now_ms();
  e.state = kSent;
  ++e.tries;
}

void CVpUdptCtrlMsg::on_control(std::unique_ptr<CVpPacket> packet) {
  udpt_dump("|recv ctl msg|ip=%1%|port=%2%|ctl cmd=%3%|", udpt::dotted(packet->m_address),
            packet->m_port, packet->m_command);
  if (packet->m_command == kAckCommand) {
    auto it = m_outstanding.find(static_cast<int32_t>(packet->m_sequence));
    if (it != m_outstanding.end()) raise(it->first, it->second, kAck);
    return;
  }
  on_message(std::move(packet));
}

// A non-zero number arriving first is left without an ACK, so the sender still counts it as
// outstanding and can repeat it after number 0.
void CVpUdptCtrlMsg::on_message(std::unique_ptr<CVpPacket> packet) {
  const int32_t n = static_cast<int32_t>(packet->m_sequence);
  udpt_dump("recv seq(1)|ip=%1%|port=%2%|seq=%3%|", udpt::dotted(m_address), m_port, n);
  // The first control message of a connection must carry number 0.
  if (n != 0 && m_recent_numbers.empty()) return;
  udpt_dump("recv seq(2)|ip=%1%|port=%2%|seq=%3%|", udpt::dotted(m_address), m_port, n);
  const int64_t now = now_ms();
  if (std::find(m_recent_numbers.begin(), m_recent_numbers.end(), n) == m_recent_numbers.end()) {
    m_received_ctl.push_back(std::move(packet));
    if (m_recent_numbers.size() >= kRecent) m_recent_numbers.erase(m_recent_numbers.begin());
    m_recent_numbers.push_back(n);
    if (m_recent_times.size() >= kRecent) {
      // A copy let through again has its time renewed in place, which breaks the time order;
      // sorting brings the oldest record back to the front for removal.
      std::sort(m_recent_times.begin(), m_recent_times.end(),
                [](const recent_time& a, const recent_time& b) { return a.time < b.time; });
      m_recent_times.erase(m_recent_times.begin());
    }
    m_recent_times.push_back({n, now});
  } else {
    udpt_dump("recv same ctl|ip=%1%|port=%2%|", udpt::dotted(m_address), m_port);
    auto record = std::find_if(m_recent_times.begin(), m_recent_times.end(),
                               [n](const recent_time& r) { return r.sequence == n; });
    if (record != m_recent_times.end()) {
      // The time is that of the last copy queued, as dropped copies do not renew it. Repeats every
      // 2000 ms therefore cannot keep a number blocked beyond 30 seconds.
      if (now - record->time > kCopyAgainMs) {
        udpt_dump("recv same ctl(>30s)|ip=%1%|port=%2%|", udpt::dotted(m_address), m_port);
        m_received_ctl.push_back(std::move(packet));
        record->time = now;
      }
      udpt_dump("recv same ctl(<=30s)|ip=%1%|port=%2%|time=%3%|", udpt::dotted(m_address), m_port,
                now - record->time);
    }
    udpt_dump("not record|ip=%1%|port=%2%|", udpt::dotted(m_address), m_port);
  }
  udpt_dump("send ctl ack|ip=%1%|port=%2%|ctl cmd=%3%|", udpt::dotted(m_address), m_port,
            kAckCommand);
  // Dropped copies are acknowledged too: the earlier ACK may have been lost, and without another
  // the sender would run out of tries.
  CVpPacket ack(kAckCommand, m_port, m_address, static_cast<uint32_t>(n));
  send(ack);
}

void CVpUdptCtrlMsg::deliver() {
  // Nothing else is delivered until a message of at least 68 bytes has passed; shorter ones are
  // discarded. This path leaves m_last_delivered at -1, so the message after it skips the window
  // test.
  while (!m_first_delivered && !m_received_ctl.empty()) {
    CVpPacket& first = *m_received_ctl.front();
    if (static_cast<int32_t>(first.m_payload_length) < kFirstMessageMin) {
      m_received_ctl.pop_front();
      continue;
    }
    std::vector<uint8_t> bytes(first.payload(), first.payload() + first.m_payload_length);
    if (m_build_mode == udpt::kModePassive) {
      auto node = std::make_unique<CVmNode>(udpt::kNodeFirstMessage);
      node->set_payload(std::move(bytes));
      m_received_ctl.pop_front();
      m_first_delivered = true;
      m_set.complete_accept(key(), 0, std::move(node), m_sock);
      return;
    }
    // This side initiated: the handshake waits for a posted buffer rather
    // than being lost when none is posted yet.
    auto unit = take_receive_buffer();
    if (!unit) return;
    unit->node.type = udpt::kNodeFirstMessage;
    unit->node.set_payload(std::move(bytes));
    m_received_ctl.pop_front();
    m_first_delivered = true;
    m_set.complete(key(), 0, std::move(unit), udpt::kCompleteRecv, m_sock);
    return;
  }
  // At most one message goes up per tick, and only with a buffer posted, so take_receive_buffer
  // below cannot return null.
  if (m_received_ctl.empty() || m_recv_buffers.empty()) return;
  auto packet = std::move(m_received_ctl.front());
  m_received_ctl.pop_front();
  const int32_t n = static_cast<int32_t>(packet->m_sequence);
  if (m_last_delivered != -1) {
    // Distance forward from the last delivery, across the wrap: from 32766 to 1 it is 1 - 32766 +
    // 32767 = 2, which is delivered. From 5 back to 3 it is 32765, so the old message is dropped
    // and the buffer stays posted.
    int32_t d = n - m_last_delivered;
    if (n < m_last_delivered) d += kSequenceSpan;
    if (d > kDeliverWindow) return;
  }
  m_last_delivered = n;
  auto unit = take_receive_buffer();
  unit->node.type = udpt::kNodeControl;
  unit->node.set_payload(packet->payload(), packet->m_payload_length);
  m_set.complete(key(), 0, std::move(unit), udpt::kCompleteRecv, m_sock);
}

void CVpUdptCtrlMsg::idle_close() {
  if (m_build_mode == udpt::kModePassive && !m_first_delivered && is_idle())
    m_set.close_later(m_address, m_port);
}
