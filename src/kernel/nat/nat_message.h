#pragma once
// The traversal greeting: a 72-byte Hello or ACK that two kernels exchange
// over the shared UDP port (message type 2048), behind a fixed 16-byte head.
//
//   0-19 sender id   20-39 receiver id   40-43 address, 44-45 port (ACK
//   only: where the ACK was sent, as held in a socket address)   46-59 zero
//   60-61 kind (1 Hello, 2 ACK)   62-63 zero   64-67 session id
//   68-71 check: XOR of the 17 preceding little-endian 32-bit words
// Integers other than address and port are little-endian.
//
// A plain value; any thread.

#include <array>
#include <cstdint>

#include "kernel/common/VmPeer.h"

namespace VM {

inline constexpr int kNatMessageSize = 72;
inline constexpr int kNatPacketHeadSize = 16;
inline constexpr uint16_t kNatHello = 1;
inline constexpr uint16_t kNatAck = 2;

// The head in front of every greeting: words 0xff00ff00, 0, 1, 0 (LE).
inline constexpr std::array<uint8_t, kNatPacketHeadSize> kNatPacketHead = {0x00, 0xff, 0x00, 0xff, 0, 0, 0, 0,
                                                                          0x01, 0,    0,    0,    0, 0, 0, 0};

// A fresh session number: the clock, a process-wide atomic counter and the
// clock again. Any thread.
int32_t nat_session_id_next();

class nat_message_operator {
public:
  using bytes_t = std::array<uint8_t, kNatMessageSize>;

  // All zero but the session id, which takes a fresh number.
  nat_message_operator();

  void set_sender_id(const VM::peer& id);
  void set_receiver_id(const VM::peer& id);
  void set_kind(uint16_t kind);
  void set_session_id(uint32_t id);
  // As held in a socket address (network byte order).
  void set_address(uint32_t address);
  void set_port(uint16_t port);

  VM::peer sender_id() const;
  VM::peer receiver_id() const;
  uint16_t kind() const;
  uint32_t session_id() const;
  uint32_t get_address() const;
  uint16_t get_port() const;

  // Writes the check word.
  void seal();
  // True when the XOR of all eighteen words is 0.
  bool verify() const;
  // Starts from the default and takes every field of `other` (72 bytes)
  // except its reserved bytes 48-59, which stay zero.
  void assign(const uint8_t* other);
  void copy(const nat_message_operator& other) { m_bytes = other.m_bytes; }

  const bytes_t& bytes() const { return m_bytes; }

private:
  uint32_t word(int offset) const;
  void set_word(int offset, uint32_t value);

  bytes_t m_bytes{};
};

} // namespace VM
