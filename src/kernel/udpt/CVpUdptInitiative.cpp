#include "kernel/udpt/CVpUdptInitiative.h"

#include "kernel/common/VmNet.h"
#include "kernel/udpt/CVpUdpt.h"
#include "kernel/udpt/CVpUdpts.h"

namespace {
constexpr int kSyn = 1;
constexpr int kAck = 2;
constexpr int64_t kSynSpan = 32767;
} // namespace

CVpUdptInitiative::CVpUdptInitiative(uint32_t address, uint16_t port)
    : CVpUdptBuildSession(address, port, udpt::kSynSent) {}

int32_t CVpUdptInitiative::on_timer() {
  if (m_state < udpt::kEstablished) {
    if (!interval_fired()) return m_state;
    ++m_tries;
    if (m_tries > kMaxTries) {
      m_state = udpt::kFailed;
      m_owner->set().connect_done(get_ip_port_idx(m_address, m_port), -1);
    } else if (m_state == udpt::kSynSent) {
      send_syn();
    } else if (m_state == udpt::kAckSent) {
      // Crossed: probe the peer for its final ACK instead of sending SYNs
      // that a peer already established would take for a reconnection.
      udpt_dump("|Initiative udpt(send timeout ACK)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|",
                udpt::dotted(m_address), m_port, "CMD_ACK", m_cross_expected);
      send_packet(kAck, m_cross_expected);
      ++m_cross_expected;
    }
  } else if (m_state == udpt::kEstablished) {
    m_owner->set().connect_done(get_ip_port_idx(m_address, m_port), 0);
  }
  return m_state;
}

void CVpUdptInitiative::send_syn() {
  const uint32_t s = static_cast<uint32_t>(now_ms() % kSynSpan);
  m_sequence = s + 1;
  m_last_send = now_ms();
  udpt_dump("|Initiative udpt(send SYN)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|age=%5%|",
            udpt::dotted(m_address), m_port, "CMD_SYN", s, 0);
  send_packet(kSyn, s);
}

void CVpUdptInitiative::send_ack(uint32_t number) {
  udpt_dump("|Initiative udpt(send ACK)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|", udpt::dotted(m_address),
            m_port, "CMD_ACK", number);
  send_packet(kAck, number);
}

void CVpUdptInitiative::answer_crossing_syn(uint32_t syn) {
  udpt_dump("|Initiative udpt(answer crossing SYN)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|",
            udpt::dotted(m_address), m_port, "CMD_ACK", syn + 1);
  send_packet(kAck, syn + 1);
  m_crossed = true;
  m_cross_expected = syn + 2;
  m_tries = 0;
  m_interval = kInitialInterval;
  m_last_send = now_ms();
  m_state = udpt::kAckSent;
}

void CVpUdptInitiative::on_packet(std::unique_ptr<CVpPacket> packet) {
  if (packet->m_command == kSyn) {
    // A repeated crossing SYN carries a new number and is answered again.
    if (m_state == udpt::kSynSent || m_state == udpt::kAckSent)
      answer_crossing_syn(packet->m_sequence);
    return;
  }
  if (packet->m_command == kAck) on_ack(packet->m_sequence);
}

void CVpUdptInitiative::on_ack(uint32_t number) {
  if (m_state == udpt::kSynSent || m_state == udpt::kAckSent) {
    if (number == m_sequence) {
      send_ack(number + 1);
      m_state = udpt::kEstablished;
    } else if (m_state == udpt::kAckSent && number == m_cross_expected) {
      m_state = udpt::kEstablished;
    }
    return;
  }
  if (m_state != udpt::kEstablished) return;
  if (!m_crossed) {
    // The peer repeats its ACK (or probes) when it has not seen ours.
    send_ack(number + 1);
    return;
  }
  // After a crossing both sides run this session, so answering every ACK
  // would have them answer each other for ever: only the probes of a peer
  // still waiting for our final ACK (numbers just past our SYN's) are
  // answered, and never the peer's final ACK for the SYN we answered.
  const uint32_t past = number - m_sequence;
  if (past >= 1 && past <= static_cast<uint32_t>(kMaxTries) + 1 && number != m_cross_expected)
    send_ack(number + 1);
}
