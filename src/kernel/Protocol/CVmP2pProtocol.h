#pragma once
// CVmP2pProtocol: the own peer dialect. Frames are a big-endian 32-bit length
// L (bytes after it), a one-byte wire id, then the body; a frame is L + 4
// bytes, at most kMaxFrame. The handshake (type 9), the peer-exchange message
// (183) and the instant-info record (224) travel as their payload bytes
// unchanged; the have-range message (181) is a fixed 16-byte record whose
// length field says 8.
//
// Internal types 0..8 go out as ids 32..40; 10, 136, 177, 193, 194, 197..201
// and 232..235 as themselves; a type without an id as 255, which receivers
// skip. Receivers accept ids 0..7 and 32..39 alike, so one decoder serves
// this dialect and the BitTorrent-style one (CVmBtProtocol).
//
// Departures from the plain length rule, for byte streams: a have-range is
// consumed as its whole 16 bytes and an instant-info frame (length field 36)
// as its whole 44-byte record, so the bytes that follow the length-field's
// reach do not desynchronise the stream. A frame shorter than the fixed
// fields of its type is malformed. One object per connection, one thread.

#include <cstdint>

#include "kernel/Protocol/IProtocol.h"

class CVmP2pProtocol : public IProtocol {
public:
  static constexpr int32_t kMaxFrame = 20480;
  static constexpr int32_t kMinHandshake = 88;
  static constexpr uint8_t kSkipId = 255;

  int32_t encode(const CVmNode& node, uint8_t* out, int32_t& length) override;
  int32_t decode(CVmNode& node, const uint8_t* data, int32_t length) override;
  int32_t dialect() const override { return kDialectP2p; }
  // Accepts 88 or more bytes holding a record that vmp_handshake::version
  // does not reject (digest check when configuration item 131 is on); the
  // handshake length is 85 + (byte 20 & 7), or & 31 from a peer of traits
  // version 17 on, and must be present.
  int32_t on_handshake(const uint8_t* data, int32_t length) override;
  int32_t copy_payload(uint8_t*, int32_t, int32_t&, const uint8_t*, int32_t, uint32_t) override { return 0; }

  // The one-byte id under which this dialect sends an internal type, -1 when
  // it has none.
  virtual int32_t wire_id(int32_t type) const;

  // Bytes of the message for `type` with an n-byte payload; -1 when these
  // dialects have no message for it.
  static int64_t frame_length(int32_t type, int64_t n);
};
