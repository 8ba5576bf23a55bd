#pragma once
// The kernel frame: how one protobuf message (and optional raw bytes) travels
// on the kernel's loopback connections, used by both ends.
//
//   offset 0  uint32 L   4 + M + E (counts itself out)
//   offset 4  uint32 M   length of the serialized message
//   offset 8  M bytes    the message
//   then      E bytes    extra bytes (payload), E = L - 4 - M
//
// Integers are little-endian. A frame occupies L + 4 bytes. Receivers refuse
// frames whose L exceeds kMaxFrameLength and frames whose M does not fit in
// L - 4; the kernel's UI connection drops such frames and stays open.
// Header-only: the kernel and the application side both include it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace VM {

// The largest L a receiver accepts: no legitimate reply comes near it, and a
// length field of up to 4 GiB from a damaged or hostile peer would otherwise
// have the receiver buffer that much for one frame.
inline constexpr uint32_t kMaxFrameLength = 16u * 1024u * 1024u;
inline constexpr size_t kFrameHeaderSize = 8;

inline uint32_t frame_read_u32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline void frame_write_u32(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                         static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.append(bytes, 4);
}

// Outcome of looking at the front of a receive buffer.
enum class FrameStatus {
  kIncomplete, // keep the bytes and wait for more
  kComplete,   // `frame` describes the first frame
  kMalformed,  // L below 4 or M beyond L - 4: the frame (or the buffer) is unusable
  kTooLarge,   // L above kMaxFrameLength: never held whole
};

struct FrameView {
  std::string_view message; // the M message bytes
  std::string_view extra;   // the E extra bytes
  size_t size = 0;          // L + 4: bytes to erase from the front
  uint32_t length = 0;      // L, known once 4 bytes arrived (also for kMalformed)
};

// Looks at the first frame of `buffer`. Never reads past the buffer.
inline FrameStatus next_frame(std::string_view buffer, FrameView& frame) {
  frame = FrameView{};
  if (buffer.size() < 4) return FrameStatus::kIncomplete;
  const uint32_t length = frame_read_u32(buffer.data());
  frame.length = length;
  if (length > kMaxFrameLength) return FrameStatus::kTooLarge;
  if (length < 4) return FrameStatus::kMalformed;
  const size_t size = static_cast<size_t>(length) + 4;
  if (buffer.size() < size) return FrameStatus::kIncomplete;
  const uint32_t message_length = frame_read_u32(buffer.data() + 4);
  frame.size = size;
  if (message_length > length - 4) return FrameStatus::kMalformed;
  frame.message = buffer.substr(kFrameHeaderSize, message_length);
  frame.extra = buffer.substr(kFrameHeaderSize + message_length, length - 4 - message_length);
  return FrameStatus::kComplete;
}

// Appends one frame: L = M + E + 4, M, the message, the extra bytes.
inline void append_frame(std::string& out, const void* message, int32_t message_length,
                         const void* extra, int32_t extra_length) {
  const uint32_t m = message_length > 0 ? static_cast<uint32_t>(message_length) : 0;
  const uint32_t e = (extra != nullptr && extra_length > 0) ? static_cast<uint32_t>(extra_length) : 0;
  frame_write_u32(out, m + e + 4);
  frame_write_u32(out, m);
  if (m > 0) out.append(static_cast<const char*>(message), m);
  if (e > 0) out.append(static_cast<const char*>(extra), e);
}

inline void append_frame(std::string& out, std::string_view message, std::string_view extra = {}) {
  append_frame(out, message.data(), static_cast<int32_t>(message.size()), extra.data(),
               static_cast<int32_t>(extra.size()));
}

// L + 4 when the buffer holds more than 3 bytes and the whole first frame;
// otherwise -1.
inline int64_t frame_size(std::string_view buffer) {
  if (buffer.size() <= 3) return -1;
  const uint64_t size = static_cast<uint64_t>(frame_read_u32(buffer.data())) + 4;
  return buffer.size() >= size ? static_cast<int64_t>(size) : -1;
}

// M when the buffer holds more than 7 bytes and at least M bytes; otherwise -1.
inline int64_t frame_message_length(std::string_view buffer) {
  if (buffer.size() <= 7) return -1;
  const uint32_t m = frame_read_u32(buffer.data() + 4);
  return buffer.size() >= m ? static_cast<int64_t>(m) : -1;
}

} // namespace VM
