/*
 * Keeps a bitmap together with the number of its set bits, so that a full field is recognised by
 * comparing two counters and most work on it is skipped. Callers use logical indexes, to which
 * m_start is added to find the stored bit. Two rules hold between calls: m_count matches the set
 * bits in the logical range, and stored bits outside that range are zero. Code that changes
 * m_bytes must keep both.
 */
#include "kernel/fcb/CVpBitField.h"

#include <algorithm>
#include <bit>

#include "foundation/VmText.h"

namespace {
// Absolute bit 10 lies in byte 1 with mask 0x80 >> 2, which is 0x20.
constexpr uint8_t bit_mask(uint64_t a) { return static_cast<uint8_t>(0x80u >> (a & 7u)); }
constexpr uint8_t kRev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
} // namespace

// Each half is looked up separately and the halves change places: 0x01 gives 0 + 16 * 8, which is
// 0x80.
uint8_t CVpBitField::reversed(uint8_t b) { return static_cast<uint8_t>(kRev4[b >> 4] + 16 * kRev4[b & 15]); }

void CVpBitField::init(uint32_t bits, bool all_set) {
  m_start = 0;
  m_bits = bits;
  m_bytes.assign((static_cast<size_t>(bits) + 7) / 8, all_set ? 0xFF : 0x00);
  // Filling with 0xFF also sets the padding of the last byte: 10 bits take two bytes, FF FF, and
  // become FF C0 here.
  clear_outside();
  m_count = all_set ? bits : 0;
  m_cursor = 0;
}

void CVpBitField::clear() {
  std::fill(m_bytes.begin(), m_bytes.end(), 0);
  m_count = 0;
  m_cursor = 0;
}

// Zeroes the stored bits before m_start and after the last logical bit. The byte comparison in
// operator== depends on this.
void CVpBitField::clear_outside() {
  if (m_bytes.empty()) return;
  const uint64_t end = uint64_t{m_start} + m_bits;
  for (uint64_t a = 0; a < m_start && a / 8 < m_bytes.size(); ++a)
    m_bytes[a / 8] &= static_cast<uint8_t>(~bit_mask(a));
  for (uint64_t a = end; a < m_bytes.size() * 8; ++a) m_bytes[a / 8] &= static_cast<uint8_t>(~bit_mask(a));
}

// Does no range check, so callers must make sure that i is below m_bits.
bool CVpBitField::raw_test(uint32_t i) const {
  const uint64_t a = uint64_t{m_start} + i;
  return (m_bytes[a / 8] & bit_mask(a)) != 0;
}

void CVpBitField::Set(uint32_t i) {
  // A bit that is already set must return here, or m_count would count it twice.
  if (i >= m_bits || all_set() || raw_test(i)) return;
  const uint64_t a = uint64_t{m_start} + i;
  m_bytes[a / 8] |= bit_mask(a);
  ++m_count;
}

void CVpBitField::UnSet(uint32_t i) {
  if (i >= m_bits || !raw_test(i)) return;
  const uint64_t a = uint64_t{m_start} + i;
  m_bytes[a / 8] &= static_cast<uint8_t>(~bit_mask(a));
  --m_count;
  // No clear bit may lie before the cursor, or advance_cursor would never find it, so clearing an
  // earlier bit pulls the cursor back.
  if (i < m_cursor) m_cursor = i;
}

bool CVpBitField::test(uint32_t i) const {
  if (i >= m_bits) return false;
  if (all_set()) return true;
  return raw_test(i);
}

void CVpBitField::set_range(uint32_t a, uint32_t end) {
  if (end > m_bits) end = m_bits;
  for (uint32_t i = a; i < end && !all_set(); ++i) Set(i);
}

uint32_t CVpBitField::count_range(uint32_t a, uint32_t b) const {
  if (b > m_bits) b = m_bits;
  if (a >= b) return 0;
  if (all_set()) return b - a;
  uint32_t n = 0;
  uint32_t i = a;
  // Whole bytes are counted at once where logical bytes line up with stored
  // ones (start a multiple of 8).
  const bool aligned = m_start % 8 == 0;
  // Steps bit by bit to the next byte boundary, or through the whole range when unaligned. For [3,
  // 20) from start 0, bits 3 to 7 are tested singly, byte 1 is counted at once and bits 16 to 19
  // are tested singly.
  for (; i < b && (!aligned || i % 8 != 0); ++i) n += raw_test(i) ? 1 : 0;
  for (; i + 8 <= b; i += 8) n += static_cast<uint32_t>(std::popcount(m_bytes[(m_start + uint64_t{i}) / 8]));
  for (; i < b; ++i) n += raw_test(i) ? 1 : 0;
  return n;
}

uint32_t CVpBitField::first_unset_from(uint32_t i) const {
  if (all_set()) return std::max(i, m_bits);
  const bool aligned = m_start % 8 == 0;
  while (i < m_bits) {
    // The i + 8 limit keeps the jump from passing m_bits.
    if (aligned && i % 8 == 0 && i + 8 <= m_bits && m_bytes[(m_start + uint64_t{i}) / 8] == 0xFF) {
      i += 8;
      continue;
    }
    if (!raw_test(i)) return i;
    ++i;
  }
  return i;
}

uint32_t CVpBitField::run_length(uint32_t i) const {
  if (i >= m_bits) return 0;
  return first_unset_from(i) - i;
}

uint32_t CVpBitField::set_run_around(uint32_t i, uint32_t& first, uint32_t& end) const {
  if (!test(i)) {
    first = end = m_bits;
    return 0;
  }
  first = i;
  while (first > 0 && test(first - 1)) --first;
  // The length counts from i, not from first: in "01110" with i = 2 the run is [1, 4) but the
  // answer is 2.
  const uint32_t run = run_length(i);
  end = i + run;
  return run;
}

void CVpBitField::load(const uint8_t* bytes, uint32_t bits, bool reverse, uint32_t start) {
  m_start = start;
  m_bits = bits;
  // The bits skipped before the start take up space too: 10 bits from start 5 need (10 + 5 + 7) /
  // 8 = 2 bytes.
  const size_t need = static_cast<size_t>((uint64_t{bits} + start + 7) / 8);
  m_bytes.assign(need, 0);
  if (bytes != nullptr) {
    for (size_t k = 0; k < need; ++k) m_bytes[k] = reverse ? reversed(bytes[k]) : bytes[k];
  }
  clear_outside();
  m_count = 0; // not all set (unless empty) while counting
  m_count = count_range(0, m_bits);
  m_cursor = 0;
}

// With bits 0 to 149 set and 150 clear, the cursor becomes 149 and the answer is 139. The 10 is
// taken off the answer only, so the stored cursor does not drift backwards over repeated calls.
uint32_t CVpBitField::advance_cursor() {
  if (all_set()) return m_bits;
  m_cursor = first_unset_from(m_cursor);
  if (m_cursor > 0) --m_cursor;
  return m_cursor > 100 ? m_cursor - 10 : m_cursor;
}

std::string CVpBitField::to_hex() const { return bytes_to_hex(m_bytes.data(), m_bytes.size()); }

int CVpBitField::load_hex(const std::string& hex) {
  const std::string bytes = hex_to_bytes(hex);
  if (bytes.empty() && !hex.empty()) return -1;
  // A separate buffer of the current size, since load refills m_bytes. Surplus input bytes are cut
  // off and missing ones stay zero. The load also resets the cursor.
  std::vector<uint8_t> raw(m_bytes.size(), 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
  load(raw.data(), m_bits, false, m_start);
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

bool operator==(const CVpBitField& a, const CVpBitField& b) {
  if (a.m_bits != b.m_bits || a.m_count != b.m_count) return false;
  // With equal starts the bytes can be compared directly because stray bits are kept at zero.
  // Different starts put the same logical bit at different places, so those fields are compared
  // bit by bit. The cursor plays no part.
  if (a.m_start == b.m_start) return a.m_bytes == b.m_bytes;
  for (uint32_t i = 0; i < a.m_bits; ++i)
    if (a.test(i) != b.test(i)) return false;
  return true;
}
