#pragma once
// VM::peer: the kernel's 20-byte identifier, used for info hashes, piece
// hashes and peer ids. A plain value (copied by value, nothing to free).
// Ordered by signed byte-wise comparison (bytes 0x80-0xFF sort before
// 0x00-0x7F), which is the order every map keyed by it relies on; printed as
// 40 upper-case hexadecimal digits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace VM {

class peer {
public:
  static constexpr size_t kSize = 20;
  static constexpr size_t kHexSize = 40;

  peer() = default;
  // Zero-fills, then copies `length` bytes. A length of 0 means a full id and,
  // like any length above 20, copies 20 bytes: `bytes` must then hold 20.
  // A null `bytes` leaves the zero id.
  peer(const void* bytes, size_t length) { set(bytes, length); }

  void set(const void* bytes, size_t length);
  void clear() { m_bytes.fill(0); }

  const uint8_t* data() const { return m_bytes.data(); }
  uint8_t* data() { return m_bytes.data(); }
  static constexpr size_t size() { return kSize; }
  static constexpr size_t hex_size() { return kHexSize; }
  bool is_zero() const;

  std::string to_hex() const;
  std::wstring to_hex_wide() const;

  friend bool operator==(const peer& a, const peer& b) { return a.m_bytes == b.m_bytes; }
  friend bool operator!=(const peer& a, const peer& b) { return !(a == b); }
  // Lexicographic over the bytes taken as signed 8-bit values.
  friend bool operator<(const peer& a, const peer& b);
  friend bool operator>(const peer& a, const peer& b) { return b < a; }
  friend bool operator<=(const peer& a, const peer& b) { return !(b < a); }
  friend bool operator>=(const peer& a, const peer& b) { return !(a < b); }

private:
  std::array<uint8_t, kSize> m_bytes{};
};

} // namespace VM

// Id from 40 hex digits of either case. Any other length gives the zero id;
// decoding stops at the first pair holding a non-hex digit, keeping the bytes
// decoded before it and leaving the rest zero.
VM::peer peer_from_hex(std::string_view hex);
VM::peer peer_from_hex_wide(std::wstring_view hex);

template <> struct std::hash<VM::peer> {
  size_t operator()(const VM::peer& p) const noexcept {
    size_t h = 0;
    for (size_t i = 0; i < VM::peer::kSize; ++i)
      h = h * 131 + p.data()[i];
    return h;
  }
};
