/*
 * Answers the peer's SYN and waits for the final ACK, with m_sequence holding the number that ACK
 * must carry. Packets move the state forward, while the timer sends probes and ends the attempt
 * when they run out.
 */
#include "kernel/udpt/CVpUdptPassive.h"

#include "kernel/common/VmNet.h"
#include "kernel/udpt/CVpUdpt.h"
#include "kernel/udpt/CVpUdpts.h"

namespace {
constexpr int kUdptPassiveSyn = 1;
constexpr int kUdptPassiveAck = 2;
} // namespace

CVpUdptPassive::CVpUdptPassive(uint32_t address, uint16_t port)
    : CVpUdptBuildSession(address, port, udpt::kWaitSyn) {}

int32_t CVpUdptPassive::on_timer() {
  if (m_state < udpt::kEstablished && interval_fired() && m_state == udpt::kAckSent) {
    ++m_tries;
    if (m_tries > kMaxTries) {
      m_state = udpt::kFailed;
      m_owner->set().close_later(m_address, m_port);
    } else {
      udpt_dump("|Passive udpt(send timeout ACK)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|",
                udpt::dotted(m_address), m_port, "CMD_ACK", m_sequence);
      // The probe carries the number awaited until now, and the peer answers with one more, so the
      // expectation moves on with it.
      send_packet(kUdptPassiveAck, m_sequence);
      ++m_sequence;
    }
  }
  return m_state;
}

void CVpUdptPassive::ack_syn(uint32_t syn) {
  udpt_dump("|Passive udpt(send ACK)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|", udpt::dotted(m_address),
            m_port, "CMD_ACK", syn + 1);
  send_packet(kUdptPassiveAck, syn + 1);
  // For SYN 100 the ACK is 101 and the initiator's reply 102. A repeated SYN restarts the exchange
  // with its own numbers and a full set of tries.
  m_sequence = syn + 2;
  m_tries = 0;
  m_interval = kInitialInterval;
  m_last_send = now_ms();
}

void CVpUdptPassive::on_packet(std::unique_ptr<CVpPacket> packet) {
  if (packet->m_command == kUdptPassiveSyn) {
    if (m_state == udpt::kWaitSyn || m_state == udpt::kAckSent) {
      ack_syn(packet->m_sequence);
      m_state = udpt::kAckSent;
    }
  } else if (packet->m_command == kUdptPassiveAck) {
    if (m_state == udpt::kAckSent && packet->m_sequence == m_sequence) m_state = udpt::kEstablished;
  }
}
