#include "kernel/udpt/CVpPacket.h"

#include <algorithm>

CVpPacket::CVpPacket(int32_t command, uint16_t port, uint32_t address, uint32_t sequence)
    : m_command(command), m_address(address), m_port(port), m_sequence(sequence) {}

CVpPacket::~CVpPacket() {
  if (!m_borrowed) {
    delete[] m_payload.exchange(nullptr);
  }
}

void CVpPacket::set_payload(const uint8_t* bytes, uint32_t length) {
  uint8_t* copy = nullptr;
  if (length > 0) {
    copy = new uint8_t[length];
    std::copy_n(bytes, length, copy);
  }
  uint8_t* old = m_payload.exchange(copy);
  if (!m_borrowed) {
    delete[] old;
  }
  m_borrowed = false;
  m_payload_length = length;
}

std::unique_ptr<uint8_t[]> CVpPacket::take_payload() {
  std::unique_ptr<uint8_t[]> taken(m_payload.exchange(nullptr));
  m_payload_length = 0;
  return taken;
}

void CVpPacket::borrow_payload(uint8_t* bytes, uint32_t length) {
  if (!m_borrowed) {
    delete[] m_payload.exchange(nullptr);
  }
  m_payload = bytes;
  m_payload_length = length;
  m_borrowed = true;
}

void CVpPacket::take_borrowed() {
  m_payload = nullptr;
  m_payload_length = 0;
  m_borrowed = false;
}
