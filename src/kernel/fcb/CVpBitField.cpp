#include "kernel/fcb/CVpBitField.h"

#include <algorithm>
#include <bit>

#include "kernel/common/VmText.h"

namespace {
constexpr uint8_t bit_mask(uint32_t i) { return static_cast<uint8_t>(0x80u >> (i & 7u)); }
} // namespace

void CVpBitField::init(uint32_t bits, bool all_set) {
  m_bits = bits;
  m_bytes.assign((static_cast<size_t>(bits) + 7) / 8, all_set ? 0xFF : 0x00);
  trim_tail();
  m_count = all_set ? bits : 0;
  m_cursor = 0;
}

void CVpBitField::clear() {
  std::fill(m_bytes.begin(), m_bytes.end(), 0);
  m_count = 0;
  m_cursor = 0;
}

void CVpBitField::trim_tail() {
  if (m_bits % 8 != 0 && !m_bytes.empty())
    m_bytes.back() &= static_cast<uint8_t>(0xFF00u >> (m_bits % 8));
}

void CVpBitField::Set(uint32_t i) {
  if (i >= m_bits || test(i)) return;
  m_bytes[i / 8] |= bit_mask(i);
  ++m_count;
}

void CVpBitField::UnSet(uint32_t i) {
  if (i >= m_bits || !test(i)) return;
  m_bytes[i / 8] &= static_cast<uint8_t>(~bit_mask(i));
  --m_count;
  if (i < m_cursor) m_cursor = i;
}

bool CVpBitField::test(uint32_t i) const {
  return i < m_bits && (m_bytes[i / 8] & bit_mask(i)) != 0;
}

void CVpBitField::set_range(uint32_t a, uint32_t end) {
  if (end > m_bits) end = m_bits;
  for (uint32_t i = a; i < end; ++i) Set(i);
}

uint32_t CVpBitField::count_range(uint32_t a, uint32_t b) const {
  if (b > m_bits) b = m_bits;
  uint32_t n = 0;
  uint32_t i = a;
  for (; i < b && i % 8 != 0; ++i) n += test(i) ? 1 : 0;
  for (; i + 8 <= b; i += 8) n += static_cast<uint32_t>(std::popcount(m_bytes[i / 8]));
  for (; i < b; ++i) n += test(i) ? 1 : 0;
  return n;
}

uint32_t CVpBitField::first_unset_from(uint32_t i) const {
  while (i < m_bits) {
    if (i % 8 == 0 && i + 8 <= m_bits && m_bytes[i / 8] == 0xFF) {
      i += 8;
      continue;
    }
    if (!test(i)) return i;
    ++i;
  }
  return i;
}

void CVpBitField::load(const uint8_t* bytes, uint32_t bits) {
  init(bits, false);
  if (bytes == nullptr) return;
  std::copy(bytes, bytes + m_bytes.size(), m_bytes.begin());
  trim_tail();
  m_count = count_range(0, m_bits);
}

uint32_t CVpBitField::advance_cursor() {
  m_cursor = first_unset_from(m_cursor);
  return m_cursor;
}

std::string CVpBitField::to_hex() const { return bytes_to_hex(m_bytes.data(), m_bytes.size()); }

int CVpBitField::load_hex(const std::string& hex) {
  const std::string bytes = hex_to_bytes(hex);
  if (bytes.empty() && !hex.empty()) return -1;
  std::vector<uint8_t> raw(m_bytes.size(), 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
  load(raw.data(), m_bits);
  return 0;
}

std::string CVpBitField::to_string() const {
  std::string out(m_bits, '0');
  for (uint32_t i = 0; i < m_bits; ++i)
    if (test(i)) out[i] = '1';
  return out;
}

CVpBitField CVpBitField::from_string(const std::string& ones_and_zeros) {
  CVpBitField field(static_cast<uint32_t>(ones_and_zeros.size()));
  for (uint32_t i = 0; i < field.bit_total(); ++i)
    if (ones_and_zeros[i] == '1' || ones_and_zeros[i] == '*') field.Set(i);
  return field;
}
