#pragma once
// CVpBitField: the kernel's bit set over piece (or chunk) indexes, in the wire
// layout of the bitfield messages: logical bit i is absolute bit start + i,
// stored in byte (start + i) / 8 under mask 0x80 >> ((start + i) % 8).
// A running count of set bits makes all-set and progress questions free; when
// the count equals the total every index below the total reads as set.
// A plain value (deep copy). Not thread-safe: a field belongs to one object
// and is used under that object's lock or thread.

#include <cstdint>
#include <memory>

class CVpBitField {
public:
  CVpBitField() = default;
  CVpBitField(const CVpBitField& other);
  CVpBitField& operator=(const CVpBitField& other);
  CVpBitField(CVpBitField&& other) noexcept;
  CVpBitField& operator=(CVpBitField&& other) noexcept;
  ~CVpBitField() = default;

  // n bits, all clear or all set (the bits of the last byte past n stay 0).
  void init(uint32_t n, bool all);
  // Clears every bit; the size stays.
  void clear();
  // n bits from `bytes`, logical bit 0 at absolute bit `s`; with `reverse`
  // each byte is bit-reversed first. Recounts. REQUIRES: bytes holds
  // (n + s + 7) / 8 bytes (or n == 0).
  void load(const uint8_t* bytes, uint32_t n, bool reverse = false, uint32_t s = 0);

  uint32_t set_count() const { return m_count; }
  uint32_t bit_total() const { return m_bit_total; }
  const uint8_t* data() const { return m_data.get(); }
  uint32_t byte_len() const { return m_len; }
  bool all_set() const { return m_count >= m_bit_total; }

  // 0 past the total; 1 when all bits are set.
  bool test(uint32_t i) const;
  // Consecutive set bits from i upward.
  uint32_t run_length(uint32_t i) const;
  // First clear index at or after i; may equal bit_total().
  uint32_t first_unset_from(uint32_t i) const;
  // The run of set bits holding i as [first, end); both bit_total() when bit
  // i is clear. Returns the run length from i.
  uint32_t set_run_around(uint32_t i, uint32_t& first, uint32_t& end) const;
  // Set bits in [a, b), b clamped to the total.
  uint32_t count_range(uint32_t a, uint32_t b) const;

  // REQUIRES: bit < bit_total(). Out-of-range indexes are ignored in release
  // builds so that no input can write past the bytes.
  void Set(uint32_t bit);
  void UnSet(uint32_t bit);
  // Sets [a, end). REQUIRES: end <= bit_total() (clamped in release builds).
  void set_range(uint32_t a, uint32_t end);

  // The advancing search used for progress per mille: bit_total() when all
  // bits are set; otherwise the first clear bit from the cursor, one back,
  // less 10 past 100.
  uint32_t advance_cursor();

private:
  bool raw_test(uint32_t i) const;
  void recount();

  uint32_t m_start = 0;
  uint32_t m_bit_total = 0;
  uint32_t m_len = 0;
  uint32_t m_cursor = 0;
  uint32_t m_count = 0;
  std::unique_ptr<uint8_t[]> m_data;
};
