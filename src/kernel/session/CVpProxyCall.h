#pragma once
// A relay record: one NAT-traversal request or answer as it travels through
// the agent server between two kernels (sent as the agent command 308,
// delivered to the other kernel as 309). A plain value; its 93-byte wire form
// is encode()/decode(). The traversal side turns records into its proxy
// messages and back (kernel/nat/VmProxyRelay.h).

#include <array>
#include <cstdint>

class CVpProxyCall {
public:
  static constexpr int kWireSize = 93;
  using id_t = std::array<uint8_t, 20>;
  using wire_t = std::array<uint8_t, kWireSize>;

  // Every field zero.
  CVpProxyCall() = default;

  // The wire form: numbers big-endian; the addresses and ports are written
  // big-endian from their values as held in a socket address, so the octets
  // of a.b.c.d go out as d c b a and a port least significant byte first.
  wire_t encode() const;
  // The exact inverse of encode. REQUIRES: `bytes` holds kWireSize bytes.
  static CVpProxyCall decode(const uint8_t* bytes);

  uint8_t relay_command = 0;
  uint32_t result = 0;
  uint32_t sent_word = 0; // set to 1 on sending
  id_t sender_id{};
  uint8_t flag = 0;
  id_t aux_id{};
  uint32_t public_ip = 0;   // as held in a socket address
  uint16_t public_port = 0; // as held in a socket address
  uint16_t nat_type = 0;
  uint32_t mode = 0;
  uint32_t sn = 0;
  id_t recipient_id{};
  uint8_t kind = 0;
  uint64_t local_ip = 0; // low 32 bits: as held in a socket address
  uint16_t local_port = 0;
};
