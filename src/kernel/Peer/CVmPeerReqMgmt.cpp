#include "kernel/Peer/CVmPeerReqMgmt.h"

#include "kernel/Protocol/CVmNode.h"
#include "foundation/VmClock.h"

CVmPeerReqMgmt::CVmPeerReqMgmt() : m_created(now_ms()) {}

void CVmPeerReqMgmt::send_req(CVmNode& node) {
  const int64_t now = now_ms();
  if (m_last_activity == kUnset || m_in_flight == 0) {
    m_last_activity = now;
    m_last_event = now;
  }
  // A node that was never counted (a queue kept across a reset) must not
  // drive the count negative: that would hand out phantom free slots.
  if (m_unsent > 0) --m_unsent;
  ++m_in_flight;
  node.sent = kSent;
  node.stamp_ms = static_cast<int32_t>(now);
}

void CVmPeerReqMgmt::on_received() {
  // An arrival never counts below zero in flight, for the same reason.
  if (m_in_flight > 0) --m_in_flight;
  const int64_t now = now_ms();
  if (m_last_activity != kUnset) {
    const uint64_t since = static_cast<uint64_t>(now - m_last_event);
    if (m_receive_interval == kUnset) {
      m_receive_interval = static_cast<int64_t>(since);
    } else {
      m_receive_interval = static_cast<int64_t>((static_cast<uint64_t>(m_receive_interval) + since) / 2);
    }
  }
  m_last_event = now;
  m_last_activity = now;
}

void CVmPeerReqMgmt::remove(const CVmNode& node) {
  if (node.sent == 1 || node.sent == 2) {
    if (m_in_flight > 0) --m_in_flight;
    m_last_activity = now_ms();
  } else if (m_unsent > 0) {
    --m_unsent;
  }
}

void CVmPeerReqMgmt::sub_in_flight(int32_t n) {
  m_in_flight -= n;
  // A request time-out gives back every request of the send queue, one in
  // flight each, also those not sent yet and those a reset left uncounted:
  // below 0 the count would make has_room() and free_slots() grant the peer
  // that many requests beyond its window.
  if (m_in_flight < 0) m_in_flight = 0;
}

int32_t CVmPeerReqMgmt::free_slots() const {
  const int32_t free = m_window - m_in_flight - m_unsent;
  return free > 0 ? free : 0;
}

void CVmPeerReqMgmt::shrink_window(int32_t n) {
  if (m_window > 1) m_window -= n;
}

void CVmPeerReqMgmt::set_time_out(int64_t ms) {
  if (ms > 0) m_time_out = ms;
}

bool CVmPeerReqMgmt::timed_out() const {
  if (m_last_activity == kUnset || m_time_out == kUnset || m_in_flight == 0) return false;
  const auto since = static_cast<uint32_t>(static_cast<int32_t>(now_ms() - m_last_activity));
  return since > static_cast<uint64_t>(m_time_out);
}

void CVmPeerReqMgmt::reset() {
  m_unsent = 0;
  m_in_flight = 0;
  m_window = 1;
  m_last_activity = kUnset;
  m_time_out = kUnset;
  m_receive_interval = kUnset;
}
