#pragma once
// box_reader: big-endian reads from one box payload that never go past its
// end. Every read answers false once the payload is exhausted, and the box
// parsers turn that into -1, so a count or field that overruns its box is
// rejected instead of reading neighbouring bytes.

#include <cstdint>
#include <string>

class box_reader {
public:
  box_reader(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}

  uint64_t remaining() const { return m_size - m_pos; }
  bool has(uint64_t n) const { return n <= remaining(); }

  bool u8(uint8_t& out) {
    if (!has(1)) return false;
    out = m_data[m_pos++];
    return true;
  }
  bool u16(uint16_t& out) {
    uint64_t v;
    if (!read_be(2, v)) return false;
    out = static_cast<uint16_t>(v);
    return true;
  }
  bool u32(uint32_t& out) {
    uint64_t v;
    if (!read_be(4, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
  }
  bool u64(uint64_t& out) { return read_be(8, out); }
  bool bytes(uint64_t n, std::string& out) {
    if (!has(n)) return false;
    out.assign(reinterpret_cast<const char*>(m_data + m_pos), static_cast<size_t>(n));
    m_pos += n;
    return true;
  }
  bool bytes(uint64_t n, uint8_t* out) {
    if (!has(n)) return false;
    for (uint64_t i = 0; i < n; ++i) out[i] = m_data[m_pos + i];
    m_pos += n;
    return true;
  }
  // True when `count` entries of `entry_size` bytes fit in what is left.
  bool fits(uint64_t count, uint64_t entry_size) const {
    return entry_size == 0 || count <= remaining() / entry_size;
  }

private:
  bool read_be(int n, uint64_t& out) {
    if (!has(static_cast<uint64_t>(n))) return false;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | m_data[m_pos + i];
    m_pos += static_cast<uint64_t>(n);
    out = v;
    return true;
  }

  const uint8_t* m_data;
  uint64_t m_size;
  uint64_t m_pos = 0;
};
