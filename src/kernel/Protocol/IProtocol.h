#pragma once
// IProtocol: the codec of one peer connection in one wire dialect. encode()
// turns a CVmNode into the bytes of one wire message, decode() takes one
// message off the front of received bytes, on_handshake() judges the remote's
// handshake. Made per connection (create_protocol) and used by one thread at
// a time: the thread that runs the owning peer's work step and its transmit.

#include <cstdint>

class CVmNode;

class IProtocol {
public:
  // Results of decode() and on_handshake() besides a byte count.
  static constexpr int32_t kNeedMore = -1; // wait for more bytes
  static constexpr int32_t kBroken = -2;   // malformed: drop the connection

  // Dialect numbers answered by dialect().
  static constexpr int32_t kDialectBt = 0;
  static constexpr int32_t kDialectP2p = 1;
  static constexpr int32_t kDialectP2m = 2;

  virtual ~IProtocol() = default;

  // With a null `out`, or a `length` below the message length, stores the
  // message length in `length` and returns -1. Otherwise writes the message
  // into the first `length` bytes of `out` (zero-filled first) and returns
  // its length; callers send `length` bytes. Callers ask once with a null
  // buffer for the size, then again with a buffer of that size. A node type
  // the dialect has no message for gives length 0 and -1 (nothing to send).
  virtual int32_t encode(const CVmNode& node, uint8_t* out, int32_t& length) = 0;
  // Decodes the message at the front of `data`: returns the bytes consumed,
  // kNeedMore or kBroken. Never reads past data + length. A message that
  // carries no node (skipped ids) is consumed and leaves the node's type as
  // the caller preset it.
  virtual int32_t decode(CVmNode& node, const uint8_t* data, int32_t length) = 0;
  virtual int32_t dialect() const = 0;
  // The length of the remote's handshake, 0 until on_handshake accepted one.
  int32_t handshake_len() const { return m_hs_len; }
  // 0 when `data` starts with an acceptable handshake (and handshake_len()
  // is then set), -1 when not (or not yet: too few bytes).
  virtual int32_t on_handshake(const uint8_t* data, int32_t length) = 0;
  // Appends source bytes at buffer[pos] (pos advances) and answers the source
  // bytes consumed; -1 when they would not fit in `capacity`. Only the
  // media-server dialect copies anything; the others answer 0.
  virtual int32_t copy_payload(uint8_t* buffer, int32_t capacity, int32_t& pos, const uint8_t* source,
                               int32_t length, uint32_t flags) = 0;

protected:
  int32_t m_hs_len = 0;
};
