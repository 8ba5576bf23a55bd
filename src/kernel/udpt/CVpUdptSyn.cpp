/*
 * Chooses the set-up session that fits a connection's starting state, drives it from the tick
 * until the connection is established, and from then on runs the control and request work instead.
 * Set-up packets are logged and handed to the same session.
 */
#include "kernel/udpt/CVpUdptSyn.h"

#include "kernel/common/VmNet.h"
#include "kernel/udpt/CVpUdptInitiative.h"
#include "kernel/udpt/CVpUdptPassive.h"

CVpUdptSyn::CVpUdptSyn(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state)
    : CVpUdptCtrlMsg(set, address, port, state) {
  if (state == udpt::kSynSent) {
    m_session = std::make_unique<CVpUdptInitiative>(address, port);
  } else {
    m_session = std::make_unique<CVpUdptPassive>(address, port);
    m_build_mode = udpt::kModePassive;
  }
  m_session->set_owner(this);
}

CVpUdptSyn::~CVpUdptSyn() = default;

int CVpUdptSyn::tick() {
  if (m_state == udpt::kEstablished) {
    tick_control();
    tick_request();
  } else if (m_state < udpt::kEstablished) {
    // The session's timer decides the next state. A connection that becomes established here
    // starts its control work on the following tick; states above kEstablished do nothing.
    m_state = m_session->on_timer();
  }
  return 0;
}

void CVpUdptSyn::on_session_packet(std::unique_ptr<CVpPacket> packet) {
  if (packet->m_command == 1) {
    udpt_dump("|Passive udpt(recv CMD_SYN)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|age=%5%|",
              udpt::dotted(m_address), m_port, "recv SYN", packet->m_sequence, packet->m_age);
  } else if (m_build_mode == udpt::kModeInitiative) {
    udpt_dump("|Initiative udpt(recv ACK)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|",
              udpt::dotted(m_address), m_port, "CMD_ACK", packet->m_sequence);
  } else {
    udpt_dump("|Passive udpt(recv ACK)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|", udpt::dotted(m_address),
              m_port, "CMD_ACK", packet->m_sequence);
  }
  // Comes last because the log lines above still read the packet.
  m_session->on_packet(std::move(packet));
}
