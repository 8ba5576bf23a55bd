#include "kernel/common/VmPeer.h"

#include <algorithm>
#include <cstring>

namespace VM {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

template <class Char> int hex_value(Char c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
  return -1;
}

template <class Char> peer peer_of_hex(std::basic_string_view<Char> hex) {
  peer id;
  if (hex.size() != peer::kHexSize) return id;
  for (size_t i = 0; i < peer::kSize; ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    id.data()[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return id;
}

template <class String> String to_hex_text(const uint8_t* bytes) {
  String out;
  out.reserve(peer::kHexSize);
  for (size_t i = 0; i < peer::kSize; ++i) {
    out.push_back(static_cast<typename String::value_type>(kHexDigits[bytes[i] >> 4]));
    out.push_back(static_cast<typename String::value_type>(kHexDigits[bytes[i] & 0x0F]));
  }
  return out;
}

} // namespace

void peer::set(const void* bytes, size_t length) {
  m_bytes.fill(0);
  if (bytes == nullptr) return;
  const size_t n = (length == 0 || length > kSize) ? kSize : length;
  std::memcpy(m_bytes.data(), bytes, n);
}

bool peer::is_zero() const {
  return std::all_of(m_bytes.begin(), m_bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string peer::to_hex() const { return to_hex_text<std::string>(m_bytes.data()); }

std::wstring peer::to_hex_wide() const { return to_hex_text<std::wstring>(m_bytes.data()); }

bool operator<(const peer& a, const peer& b) {
  for (size_t i = 0; i < peer::kSize; ++i) {
    const auto x = static_cast<int8_t>(a.m_bytes[i]);
    const auto y = static_cast<int8_t>(b.m_bytes[i]);
    if (x != y) return x < y;
  }
  return false;
}

} // namespace VM

VM::peer peer_from_hex(std::string_view hex) { return VM::peer_of_hex(hex); }

VM::peer peer_from_hex_wide(std::wstring_view hex) { return VM::peer_of_hex(hex); }
