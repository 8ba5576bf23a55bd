#include "kernel/nat/nat_message.h"

#include <atomic>
#include <cstring>

#include "foundation/VmClock.h"

namespace VM {

namespace {
constexpr int kSenderOffset = 0;
constexpr int kReceiverOffset = 20;
constexpr int kAddressOffset = 40;
constexpr int kPortOffset = 44;
constexpr int kReservedOffset = 48;
constexpr int kReservedSize = 12;
constexpr int kKindOffset = 60;
constexpr int kSessionOffset = 64;
constexpr int kCheckOffset = 68;

// Made on first use: the clock may not be ready during static initialisation.
std::atomic<uint32_t>& counter() {
  static std::atomic<uint32_t> value{static_cast<uint32_t>(now_ms())};
  return value;
}
} // namespace

int32_t nat_session_id_next() {
  // The counter follows the clock but never goes back, so that two numbers
  // drawn in the same millisecond still differ: stored as the clock, two
  // sessions begun in one millisecond would share a number, and a remote
  // that restarts its session then would not be seen to (a session resets
  // only on a number it has not seen).
  const uint32_t clock = static_cast<uint32_t>(now_ms());
  uint32_t seen = counter().load();
  while (static_cast<int32_t>(clock - seen) > 0 && !counter().compare_exchange_weak(seen, clock)) {
  }
  const uint32_t counted = counter().fetch_add(1) + 1;
  return static_cast<int32_t>(static_cast<uint32_t>(now_ms()) + counted);
}

nat_message_operator::nat_message_operator() { set_session_id(static_cast<uint32_t>(nat_session_id_next())); }

uint32_t nat_message_operator::word(int offset) const {
  const uint8_t* b = m_bytes.data() + offset;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void nat_message_operator::set_word(int offset, uint32_t v) {
  uint8_t* b = m_bytes.data() + offset;
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}

void nat_message_operator::set_sender_id(const VM::peer& id) {
  std::memcpy(m_bytes.data() + kSenderOffset, id.data(), 20);
}
void nat_message_operator::set_receiver_id(const VM::peer& id) {
  std::memcpy(m_bytes.data() + kReceiverOffset, id.data(), 20);
}
void nat_message_operator::set_kind(uint16_t kind) {
  m_bytes[kKindOffset] = static_cast<uint8_t>(kind);
  m_bytes[kKindOffset + 1] = static_cast<uint8_t>(kind >> 8);
}
void nat_message_operator::set_session_id(uint32_t id) { set_word(kSessionOffset, id); }
void nat_message_operator::set_address(uint32_t address) {
  std::memcpy(m_bytes.data() + kAddressOffset, &address, 4);
}
void nat_message_operator::set_port(uint16_t port) { std::memcpy(m_bytes.data() + kPortOffset, &port, 2); }

VM::peer nat_message_operator::sender_id() const { return VM::peer(m_bytes.data() + kSenderOffset, 20); }
VM::peer nat_message_operator::receiver_id() const { return VM::peer(m_bytes.data() + kReceiverOffset, 20); }
uint16_t nat_message_operator::kind() const {
  return static_cast<uint16_t>(m_bytes[kKindOffset] | (m_bytes[kKindOffset + 1] << 8));
}
uint32_t nat_message_operator::session_id() const { return word(kSessionOffset); }
uint32_t nat_message_operator::get_address() const {
  uint32_t a;
  std::memcpy(&a, m_bytes.data() + kAddressOffset, 4);
  return a;
}
uint16_t nat_message_operator::get_port() const {
  uint16_t p;
  std::memcpy(&p, m_bytes.data() + kPortOffset, 2);
  return p;
}

void nat_message_operator::seal() {
  set_word(kCheckOffset, 0);
  uint32_t x = 0;
  for (int i = 0; i < kNatMessageSize; i += 4) x ^= word(i);
  set_word(kCheckOffset, x);
}

bool nat_message_operator::verify() const {
  uint32_t x = 0;
  for (int i = 0; i < kNatMessageSize; i += 4) x ^= word(i);
  return x == 0;
}

void nat_message_operator::assign(const uint8_t* other) {
  *this = nat_message_operator();
  std::memcpy(m_bytes.data(), other, kReservedOffset);
  std::memcpy(m_bytes.data() + kReservedOffset + kReservedSize, other + kReservedOffset + kReservedSize,
              kNatMessageSize - kReservedOffset - kReservedSize);
}

} // namespace VM
