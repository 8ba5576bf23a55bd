/*
 * Builds outgoing peer-tracker messages and reads incoming ones. Encoding appends the parts in
 * wire order, fills in the header once the total size is known, and scrambles last. Decoding reads
 * the length, which is not scrambled, waits for that many bytes and unscrambles a private copy.
 * The two are not mirror images: a reply has no peer id, so its values start right after the
 * header.
 */
#include "kernel/tracker/ptv_message.h"

#include <cstring>
#include <random>

#include "kernel/session/tracker_header.h"

namespace ptv {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kPeerIdEnd = 36;
constexpr size_t kFixedSize = 24;
constexpr uint16_t kVersion = 1;
// A reply is read only up to this length; longer lengths are refused so that
// a hostile length cannot make a stream buffer grow without bound.
constexpr uint32_t kMaxMessage = 1 << 20;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void ptv_message_put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v >> 16));
  put16(p + 2, static_cast<uint16_t>(v));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// One engine per thread lets threads encode at the same time without a lock.
std::mt19937& rng() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return engine;
}

} // namespace

int covered_length(int32_t type) {
  switch (type) {
  // 16 header + 20 peer id + 24 login body. A remove covers 36 plus its 4-byte entry count, while
  // a report covers the header alone. Padding and entries lie beyond the covered part.
  case kMsgLogin: return 60;
  case kMsgHeartbeat:
  case kMsgLogout: return 36;
  case kMsgReport: return 16;
  case kMsgRemove: return 40;
  default: return 0;
  }
}

std::string encode_ptv_message(const ptv_command_data& c) {
  const int covered = covered_length(c.type);
  if (covered == 0) return {};
  std::string out(kHeaderSize, '\0');
  out.append(reinterpret_cast<const char*>(c.peer_id), sizeof(c.peer_id));
  if (c.type == kMsgLogin) {
    out.append(reinterpret_cast<const char*>(c.fixed), kFixedSize);
  } else if (c.type == kMsgReport || c.type == kMsgRemove) {
    // The caller must have stored the count big-endian already; these four bytes are copied as
    // they are. A report of two entries comes to 36 + 4 + 48 = 88 bytes.
    out.append(reinterpret_cast<const char*>(c.fixed), 4);
    out += c.body;
  }
  if (c.type == kMsgLogin || c.type == kMsgHeartbeat || c.type == kMsgLogout) {
    const size_t padding = rng()() % (kMaxPadding + 1);
    for (size_t i = 0; i < padding; ++i) out.push_back(static_cast<char>(rng()()));
  }
  auto* m = reinterpret_cast<uint8_t*>(out.data());
  for (int i = 0; i < 4; ++i) m[i] = static_cast<uint8_t>(rng()());
  ptv_message_put32(m + 4, static_cast<uint32_t>(out.size()));
  put16(m + 8, static_cast<uint16_t>(c.type));
  put16(m + 10, kVersion);
  put16(m + 12, c.sequence);
  // Scrambling comes after the header fields are written, since they lie within the covered
  // length.
  tracker_header_scramble(m, static_cast<int>(out.size()), covered);
  return out;
}

int decode_ptv_message(const uint8_t* data, size_t n, ptv_command_data& out) {
  // The length field occupies bytes 4-7, so 8 bytes are enough to read it.
  if (n < 8) return 0;
  const uint32_t total = tracker_header_get_length(data);
  if (total < kHeaderSize || total > kMaxMessage) return -1;
  if (n < total) return 0;
  std::string copy(reinterpret_cast<const char*>(data), total);
  auto* m = reinterpret_cast<uint8_t*>(copy.data());
  tracker_header_unscramble(m, static_cast<int>(total));
  // Clearing first leaves zeros in `fixed` where a reply is short: a total of 20 fills only its
  // first 4 bytes. Until here `out` is untouched, so a result of 0 or -1 leaves it alone.
  out = ptv_command_data{};
  out.type = get16(m + 8);
  out.sequence = get16(m + 12);
  const size_t values = std::min<size_t>(total - kHeaderSize, kFixedSize);
  std::memcpy(out.fixed, m + kHeaderSize, values);
  // The body starts at byte 36 while `fixed` reaches byte 39, so bytes 36-39 of a long reply
  // appear in both.
  if (total > kPeerIdEnd) out.body.assign(copy, kPeerIdEnd, std::string::npos);
  return static_cast<int>(total);
}

// The offset counts from byte 16 of the message and must not exceed 20, or the read leaves the
// 24-byte field.
uint32_t fixed_u32(const ptv_command_data& c, size_t offset) {
  return (static_cast<uint32_t>(get16(c.fixed + offset)) << 16) | get16(c.fixed + offset + 2);
}
uint16_t fixed_u16(const ptv_command_data& c, size_t offset) { return get16(c.fixed + offset); }

} // namespace ptv
