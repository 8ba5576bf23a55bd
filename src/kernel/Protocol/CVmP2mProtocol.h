#pragma once
// CVmP2mProtocol: the media-server dialect. Every message starts with a
// 14-byte header of five big-endian fields:
//   V0 (32) masking control: salt in bits 16..31, row in 12..15, header
//           version 1 in 8..11 (on the wire: salt, row * 16 + 1, 0)
//   V1 (32) total message length, header included
//   T  (16) message code (1537 handshake ... 1556)
//   R  (16) always 2        S (16) send sequence number
// V1, T, R and S are XORed with key = mask[row] ^ salt (both halves of V1).
// Piece messages (1547, 1554) decode as soon as their header is present; the
// transmit then takes the data as it arrives.
//
// Codes and internal types: 1537 handshake (9), 1539..1542 choke..not
// interested (0..3), 1544 bitfield (5), 1546 request (6), 1547 piece (7),
// 1548 (229), 1549 meta request (202), 1550 pushed metafile (203), 1551
// heads-info request (234), 1552 heads-info response (235), 1553 request by
// absolute offset (236), 1554 MP4-head piece (237), 1555 (238), 1556 pushed
// sub-file data (239). Codes received without a node are consumed.
// One object per media-server connection, one thread.

#include <cstdint>
#include <functional>

#include "kernel/Protocol/IProtocol.h"
#include "kernel/Protocol/VmMediaServerMask.h"

class CVmP2mProtocol : public IProtocol {
public:
  using Random = std::function<uint32_t()>;

  static constexpr int32_t kHeaderBytes = 14;
  static constexpr int32_t kHandshakeBytes = 54;
  // Largest message accepted (a piece is 16406 bytes): past it a remote's
  // total would size our receive buffer (see decode).
  static constexpr int32_t kMaxMessage = 1 << 20;

  struct Header {
    uint32_t v0 = 0;
    uint32_t total = 0;
    uint16_t code = 0;
    uint16_t r = 0;
    uint16_t seq = 0;
  };

  // `random` draws the masking and body randomness (default: a generator
  // seeded from the system); `mask` is the table shared with the servers.
  explicit CVmP2mProtocol(Random random = {}, const VM::MaskTable& mask = VM::media_server_mask_table());

  int32_t encode(const CVmNode& node, uint8_t* out, int32_t& length) override;
  int32_t decode(CVmNode& node, const uint8_t* data, int32_t length) override;
  int32_t dialect() const override { return kDialectP2m; }
  // Accepts a whole 1537 message (54 bytes) at the front of `data`.
  int32_t on_handshake(const uint8_t* data, int32_t length) override;
  // Appends `length` source bytes, less the first 20 when bit 0 of `flags`
  // is set, at buffer[pos]; returns the source bytes consumed, -1 when the
  // copy does not fit in `capacity`.
  int32_t copy_payload(uint8_t* buffer, int32_t capacity, int32_t& pos, const uint8_t* source, int32_t length,
                       uint32_t flags) override;

  // Message length for an internal type and payload size; 0 when this
  // dialect sends no message for the type.
  static int64_t message_length(int32_t type, int64_t n);
  static uint16_t code_of(int32_t type);

  // Masks `h` (its V0 is replaced from `r`) and writes the 14 wire bytes.
  static void mask_header(Header h, uint32_t r, const VM::MaskTable& mask, uint8_t* out);
  // Reads and unmasks 14 wire bytes; false when the header version is not 1
  // (the fields are unmasked all the same).
  static bool unmask_header(const uint8_t* in, const VM::MaskTable& mask, Header& h);

  // 1..65535 after the first wrap; never 0 once the counter has wrapped.
  uint16_t next_sequence();
  uint16_t sequence() const { return m_seq; }

private:
  Random m_random;
  VM::MaskTable m_mask;
  uint16_t m_seq;
};
