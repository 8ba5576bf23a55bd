/*
 * Moves messages between nodes and gives word access to the raw argument bytes. Functions that
 * replace or take the payload set m_payload_len along with it, so the two agree unless
 * set_payload_len is called afterwards.
 */
#include "kernel/Protocol/CVmNode.h"

#include <cassert>
#include <cstring>
#include <utility>

// The source must be another node: a node assigned to itself would lose its payload in the clear
// below.
void CVmNode::assign(CVmNode& other) noexcept {
  type = other.type;
  tag = other.tag;
  stamp_ms = other.stamp_ms;
  sent = other.sent;
  extra = other.extra;
  win_units = other.win_units;
  m_args = other.m_args;
  m_payload = std::move(other.m_payload);
  m_payload_len = other.m_payload_len;
  other.m_payload.clear();
  other.m_payload_len = 0;
}

uint32_t CVmNode::w(size_t i) const {
  assert(i < kWords);
  uint32_t v;
  // memcpy reads the word in host order without aliasing the byte array as integers.
  std::memcpy(&v, m_args.data() + i * 4, 4);
  return v;
}

void CVmNode::set_w(size_t i, uint32_t value) {
  assert(i < kWords);
  std::memcpy(m_args.data() + i * 4, &value, 4);
}

// Needs i + 1 < kWords. The value 0x0000000100000002 at i = 0 gives w0 = 2 and w1 = 1.
void CVmNode::set_w64(size_t i, uint64_t v) {
  set_w(i, static_cast<uint32_t>(v));
  set_w(i + 1, static_cast<uint32_t>(v >> 32));
}

void CVmNode::set_payload(std::vector<uint8_t> bytes) {
  m_payload = std::move(bytes);
  m_payload_len = static_cast<int32_t>(m_payload.size());
}

void CVmNode::set_payload(const uint8_t* bytes, size_t length) {
  // A null pointer counts as an empty payload, whatever length came with it.
  if (bytes == nullptr) length = 0;
  m_payload.assign(bytes, bytes + length);
  m_payload_len = static_cast<int32_t>(length);
}

std::vector<uint8_t> CVmNode::take_payload() {
  std::vector<uint8_t> out = std::move(m_payload);
  m_payload.clear();
  m_payload_len = 0;
  return out;
}

void CVmNode::clear_payload() {
  m_payload.clear();
  m_payload_len = 0;
}
