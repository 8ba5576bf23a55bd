/*
 * Shared back-off clock and packet sending for both sides of connection set-up.
 */
#include "kernel/udpt/CVpUdptBuildSession.h"

#include "foundation/VmClock.h"
#include "kernel/udpt/CVpUdpt.h"

CVpUdptBuildSession::CVpUdptBuildSession(uint32_t address, uint16_t port, int32_t state)
    : m_state(state), m_address(address), m_port(port) {}

bool CVpUdptBuildSession::interval_fired() {
  const int64_t now = now_ms();
  if (now - m_last_send <= m_interval) return false;
  // Doubles even if the caller then sends nothing; ack_syn and answer_crossing_syn restore the
  // initial interval.
  m_interval *= 2;
  m_last_send = now;
  return true;
}

int CVpUdptBuildSession::send_packet(int command, uint32_t sequence) {
  CVpPacket packet(command, m_port, m_address, sequence);
  return m_owner != nullptr ? m_owner->send(packet) : -1;
}
