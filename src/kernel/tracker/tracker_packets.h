#pragma once
// Wire helpers shared by the tracker packets, the tracker-list locator and the
// statistics bootstrap exchange: big-endian fields, the process-wide request
// sequence counter and the scrambled header's length peek.

#include <cstddef>
#include <cstdint>

namespace tracker_common {

constexpr size_t kTrackerHeaderSize = 16;

inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The next request sequence number of the tracker packets (first 1, wraps
// after 65535). Tracker client thread only.
uint16_t tracker_next_sequence();
// Back to the start (tests).
void tracker_reset_sequence();

// Total length announced by a scrambled header, read from its first 8 bytes
// without changing them. REQUIRES: 8 readable bytes.
uint32_t tracker_reply_length(const uint8_t* message);

} // namespace tracker_common
