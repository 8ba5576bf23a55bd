#pragma once
// CVpBitField: a bitmap of pieces with a running count of set bits. Bit 0 is
// the most significant bit of byte 0, which is also the order of the bytes
// written to control files and sent to peers. A plain value: copies are deep.
// Not synchronised; one owner at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CVpBitField {
public:
  CVpBitField() = default;
  // n bits, all clear or (all_set) all set.
  explicit CVpBitField(uint32_t bits, bool all_set = false) { init(bits, all_set); }

  // Resizes to n bits, all clear or all set; the cursor goes back to 0.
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
  // Set bits in [a, b), clipped to the size.
  uint32_t count_range(uint32_t a, uint32_t b) const;
  // First clear bit at or after i; bits past the total count as clear, so
  // the answer is at most max(i, bit_total()).
  uint32_t first_unset_from(uint32_t i) const;
  bool all_set() const { return m_count == m_bits; }
  bool empty() const { return m_bits == 0; }

  const uint8_t* data() const { return m_bytes.data(); }
  uint32_t byte_len() const { return static_cast<uint32_t>(m_bytes.size()); }
  // Fills n bits from `bytes` (which hold at least (n + 7) / 8 bytes) and
  // recounts; bits past n are cleared.
  void load(const uint8_t* bytes, uint32_t bits);

  // Moves the progress cursor to the first clear bit (the count of leading
  // set pieces) and answers it; progress per mille reads it.
  uint32_t advance_cursor();
  uint32_t cursor() const { return m_cursor; }

  // Upper-case hexadecimal of the bytes, and back (the size stays; a text
  // that is not hex or too short leaves the missing bits clear). Compact
  // notation for tests: "1101" <-> bits 0,1,3 set.
  std::string to_hex() const;
  int load_hex(const std::string& hex);
  std::string to_string() const;
  static CVpBitField from_string(const std::string& ones_and_zeros);

  friend bool operator==(const CVpBitField& a, const CVpBitField& b) {
    return a.m_bits == b.m_bits && a.m_bytes == b.m_bytes;
  }

private:
  void trim_tail();

  std::vector<uint8_t> m_bytes;
  uint32_t m_bits = 0;
  uint32_t m_count = 0;
  uint32_t m_cursor = 0;
};
