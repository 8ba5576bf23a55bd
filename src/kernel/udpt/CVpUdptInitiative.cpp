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
    if (m_state == udpt::kSynSent) {
      ++m_tries;
      if (m_tries > kMaxTries) {
        m_state = udpt::kFailed;
        m_owner->set().connect_done(get_ip_port_idx(m_address, m_port), -1);
      } else {
        send_syn();
      }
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
  udpt_dump("|Initiative udpt(send SYN)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|age=%5%|", ip_to_string(m_address), m_port,
            "CMD_SYN", s, 0);
  send_packet(kSyn, s);
}

void CVpUdptInitiative::on_packet(std::unique_ptr<CVpPacket> packet) {
  if (packet->m_command != kAck) return;
  const uint32_t answer = packet->m_sequence + 1;
  if (m_state == udpt::kSynSent) {
    if (packet->m_sequence != m_sequence) return;
    udpt_dump("|Initiative udpt(send ACK)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|", ip_to_string(m_address), m_port,
              "CMD_ACK", answer);
    send_packet(kAck, answer);
    m_state = udpt::kEstablished;
  } else if (m_state == udpt::kEstablished) {
    // The peer repeats its ACK (or probes) when it has not seen ours.
    udpt_dump("|Initiative udpt(send ACK)|ip=%1%|port=%2%|CMD=%3%|seq=%4%|", ip_to_string(m_address), m_port,
              "CMD_ACK", answer);
    send_packet(kAck, answer);
  }
}
