#pragma once
// CVpBitField: a bitmap of pieces (or live chunks) with a running count of
// set bits. Bit 0 is the most significant bit of byte 0, which is also the
// order of the bytes written to control files and sent to peers. A plain
// value: copies are deep. Not synchronised; one owner at a time.
//
// Logical bit i lies at absolute bit start() + i of the bytes (start() is 0
// unless load() was given another start). While every logical bit is set
// (set_count() == bit_total()) reads answer set without looking at the bytes
// and Set/set_range change nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CVpBitField {
public:
  CVpBitField() = default;
  // n bits, all clear or (all_set) all set.
  explicit CVpBitField(uint32_t bits, bool all_set = false) { init(bits, all_set); }

  // Resizes to n bits from start 0, all clear or all set (the bits of the
  // last byte past n stay clear); the cursor goes back to 0.
  void init(uint32_t bits, bool all_set = false);
  // Clears every bit (count 0); the size stays.
  void clear();
  // Set/UnSet/test of bit i; indexes at or past bit_total() are ignored
  // (test answers false).
  void Set(uint32_t i);
  void UnSet(uint32_t i);
  bool test(uint32_t i) const;
  // Sets the bits [a, end), clipped to the size.
  void set_range(uint32_t a, uint32_t end);
  uint32_t set_count() const { return m_count; }
  uint32_t bit_total() const { return m_bits; }
  uint32_t start() const { return m_start; }
  // Set bits in [a, b), clipped to the size.
  uint32_t count_range(uint32_t a, uint32_t b) const;
  // First clear bit at or after i; bits past the total count as clear, so
  // the answer is at most max(i, bit_total()).
  uint32_t first_unset_from(uint32_t i) const;
  // Consecutive set bits from i upward (0 when bit i is clear).
  uint32_t run_length(uint32_t i) const;
  // The run of set bits holding i: first and end (one past its last bit);
  // both bit_total() when bit i is clear. Answers run_length(i).
  uint32_t set_run_around(uint32_t i, uint32_t& first, uint32_t& end) const;
  bool all_set() const { return m_count == m_bits; }
  bool empty() const { return m_bits == 0; }

  const uint8_t* data() const { return m_bytes.data(); }
  uint32_t byte_len() const { return static_cast<uint32_t>(m_bytes.size()); }
  // Takes n logical bits starting at absolute bit `start` of `bytes`, which
  // hold at least (n + start + 7) / 8 bytes; with `reverse` each byte's bit
  // order is reversed first (bit 7 becomes bit 0). Bits outside the logical
  // range are cleared; the count is recomputed. A null `bytes` gives all
  // clear.
  void load(const uint8_t* bytes, uint32_t bits, bool reverse = false, uint32_t start = 0);

  // The advancing search position: when every bit is set answers
  // bit_total(); otherwise moves the cursor to the bit before the first clear
  // one at or after it and answers the cursor, less 10 above 100 (a search
  // started there rescans the last few pieces).
  uint32_t advance_cursor();
  uint32_t cursor() const { return m_cursor; }

  // Upper-case hexadecimal of the bytes, and back (the size stays; a text
  // that is not hex or too short leaves the missing bits clear). Compact
  // notation for tests: "1101" <-> bits 0,1,3 set.
  std::string to_hex() const;
  int load_hex(const std::string& hex);
  std::string to_string() const;
  static CVpBitField from_string(const std::string& ones_and_zeros);

  // Equal sizes and equal logical bits.
  friend bool operator==(const CVpBitField& a, const CVpBitField& b);

  // The byte with its bit order reversed.
  static uint8_t reversed(uint8_t b);

private:
  bool raw_test(uint32_t i) const;
  void clear_outside();

  std::vector<uint8_t> m_bytes;
  uint32_t m_start = 0;
  uint32_t m_bits = 0;
  uint32_t m_count = 0;
  uint32_t m_cursor = 0;
};
