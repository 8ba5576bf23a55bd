/*
 * Keeps a packed bit set together with a running count of its set bits, and answers tests, runs
 * and ranges from the two. init() and load() size the buffer and establish the count; Set() and
 * UnSet() then keep it exact by counting real changes alone, so a full count can stand in for the
 * bytes. Public queries take logical indexes and compare them with the total, while raw_test()
 * adds the start offset and leaves the range to its caller. The cursor is separate state that
 * advance_cursor() carries from one call to the next.
 */
#include "kernel/Protocol/VmBitField.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace {

// Each nibble is reversed by table and the two change places: 0x01 gives kRev4[0] + 16 * kRev4[1]
// = 0 + 128 = 0x80.
uint8_t reverse_byte(uint8_t b) {
  static constexpr uint8_t kRev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  return static_cast<uint8_t>(kRev4[b >> 4] + 16 * kRev4[b & 15]);
}

} // namespace

CVpBitField::CVpBitField(const CVpBitField& other) { *this = other; }

CVpBitField& CVpBitField::operator=(const CVpBitField& other) {
  if (this == &other)
    return *this;
  m_start = other.m_start;
  m_bit_total = other.m_bit_total;
  m_len = other.m_len;
  m_cursor = other.m_cursor;
  m_count = other.m_count;
  if (other.m_data && other.m_len > 0) {
    m_data = std::make_unique<uint8_t[]>(other.m_len);
    std::memcpy(m_data.get(), other.m_data.get(), other.m_len);
  } else {
    m_data.reset();
  }
  return *this;
}

CVpBitField::CVpBitField(CVpBitField&& other) noexcept { *this = std::move(other); }

CVpBitField& CVpBitField::operator=(CVpBitField&& other) noexcept {
  if (this == &other)
    return *this;
  m_start = other.m_start;
  m_bit_total = other.m_bit_total;
  m_len = other.m_len;
  m_cursor = other.m_cursor;
  m_count = other.m_count;
  m_data = std::move(other.m_data);
  // The source must end as an empty field: its buffer is gone, and a total left behind would send
  // test() to a null pointer.
  other.m_start = other.m_bit_total = other.m_len = other.m_cursor = other.m_count = 0;
  return *this;
}

void CVpBitField::init(uint32_t n, bool all) {
  m_start = 0;
  m_bit_total = n;
  // The sum is widened because n + 7 would wrap in 32 bits for an n close to the maximum.
  m_len = static_cast<uint32_t>((uint64_t{n} + 7) / 8);
  m_cursor = 0;
  m_data = m_len ? std::make_unique<uint8_t[]>(m_len) : nullptr; // zeroed
  if (all && m_len) {
    std::memset(m_data.get(), 0xFF, m_len);
    // A partial last byte keeps its top r bits: n = 10 gives r = 2, and 0xFF << 6 cut to a byte is
    // 0xC0.
    if (uint32_t r = n % 8; r != 0)
      m_data[m_len - 1] = static_cast<uint8_t>(0xFF << (8 - r));
  }
  m_count = all ? n : 0;
}

void CVpBitField::clear() {
  if (m_data)
    std::memset(m_data.get(), 0, m_len);
  m_count = 0;
}

void CVpBitField::load(const uint8_t* bytes, uint32_t n, bool reverse, uint32_t s) {
  // The s bits ahead of logical bit 0 take up room too: n = 8 with s = 4 needs (8 + 4 + 7) / 8 = 2
  // bytes.
  uint64_t needed64 = (uint64_t{n} + s + 7) / 8;
  uint32_t needed = static_cast<uint32_t>(needed64);
  m_start = s;
  m_bit_total = n;
  if (m_len < needed || !m_data) {
    m_data = needed ? std::make_unique<uint8_t[]>(needed) : nullptr;
  }
  m_len = needed;
  if (needed && bytes) {
    for (uint32_t i = 0; i < needed; ++i)
      m_data[i] = reverse ? reverse_byte(bytes[i]) : bytes[i];
  }
  recount();
}

bool CVpBitField::raw_test(uint32_t i) const {
  uint64_t a = uint64_t{m_start} + i;
  return (m_data[a / 8] & (0x80 >> (a % 8))) != 0;
}

// With no start offset whole bytes are counted at once and the tail bit by bit, so that padding
// bits in a received last byte stay out of the count. With an offset, logical bits straddle bytes
// and are tested singly.
void CVpBitField::recount() {
  uint32_t c = 0;
  if (m_data) {
    if (m_start == 0) {
      uint32_t whole = m_bit_total / 8;
      for (uint32_t i = 0; i < whole; ++i)
        c += static_cast<uint32_t>(std::popcount(m_data[i]));
      for (uint32_t i = whole * 8; i < m_bit_total; ++i)
        c += raw_test(i) ? 1 : 0;
    } else {
      for (uint32_t i = 0; i < m_bit_total; ++i)
        c += raw_test(i) ? 1 : 0;
    }
  }
  m_count = c;
}

bool CVpBitField::test(uint32_t i) const {
  if (i >= m_bit_total)
    return false;
  if (m_count >= m_bit_total)
    return true;
  return raw_test(i);
}

uint32_t CVpBitField::run_length(uint32_t i) const {
  uint32_t n = 0;
  while (i + n < m_bit_total && test(i + n))
    ++n;
  return n;
}

uint32_t CVpBitField::first_unset_from(uint32_t i) const {
  // A full field has no clear bit below the total; an i past the total comes back unchanged, just
  // as the loop below leaves it.
  if (all_set())
    return i > m_bit_total ? i : m_bit_total;
  while (i < m_bit_total && test(i))
    ++i;
  return i;
}

// Walks down from i for the start and up for the end, but returns the upward part alone: with bits
// 3 to 7 set, i = 5 gives first 3, end 8 and result 3.
uint32_t CVpBitField::set_run_around(uint32_t i, uint32_t& first, uint32_t& end) const {
  if (!test(i)) {
    first = end = m_bit_total;
    return 0;
  }
  uint32_t f = i;
  while (f > 0 && test(f - 1))
    --f;
  uint32_t run = run_length(i);
  first = f;
  end = i + run;
  return run;
}

uint32_t CVpBitField::count_range(uint32_t a, uint32_t b) const {
  if (b > m_bit_total)
    b = m_bit_total;
  if (a >= b)
    return 0;
  if (all_set())
    return b - a;
  uint32_t c = 0;
  for (uint32_t i = a; i < b; ++i)
    c += raw_test(i) ? 1 : 0;
  return c;
}

void CVpBitField::Set(uint32_t bit) {
  assert(bit < m_bit_total && "ulBit<ulBitTotal");
  if (bit >= m_bit_total || all_set())
    return;
  uint64_t a = uint64_t{m_start} + bit;
  uint8_t mask = static_cast<uint8_t>(0x80 >> (a % 8));
  // The count moves only on a change from clear to set; a repeated Set() would otherwise push it
  // to the total early and make clear bits read as set.
  if ((m_data[a / 8] & mask) == 0) {
    m_data[a / 8] |= mask;
    ++m_count;
  }
}

void CVpBitField::UnSet(uint32_t bit) {
  assert(bit < m_bit_total && "ulBit <ulBitTotal");
  if (bit >= m_bit_total)
    return;
  uint64_t a = uint64_t{m_start} + bit;
  uint8_t mask = static_cast<uint8_t>(0x80 >> (a % 8));
  if (m_data[a / 8] & mask) {
    m_data[a / 8] &= static_cast<uint8_t>(~mask);
    --m_count;
  }
}

void CVpBitField::set_range(uint32_t a, uint32_t end) {
  assert(end <= m_bit_total && "ulEndBit <=ulBitTotal");
  if (end > m_bit_total)
    end = m_bit_total;
  if (all_set())
    return;
  for (uint32_t i = a; i < end; ++i)
    Set(i);
}

// Resumes at the stored cursor, so earlier bits are not scanned again. With the first 150 of 200
// bits set, the clear bit is 150, the cursor rests on 149 and the result is 139; the next call
// starts from 149.
uint32_t CVpBitField::advance_cursor() {
  if (all_set())
    return m_bit_total;
  m_cursor = first_unset_from(m_cursor);
  if (m_cursor > 0)
    --m_cursor;
  return m_cursor > 100 ? m_cursor - 10 : m_cursor;
}
