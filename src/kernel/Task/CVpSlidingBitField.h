#pragma once
// A bitmap over absolute chunk numbers from a movable base: bit n says chunk
// n is stored. Bits below the base read as clear and cannot be set; the map
// grows upward as bits are set, bounded by kMaxSpan bits above the base (a
// chunk number further out is refused rather than allocating without end).
// A plain value; not synchronised.

#include <cstdint>
#include <deque>

#include "kernel/fcb/CVpBitField.h"

class CVpSlidingBitField {
public:
  static constexpr uint32_t kMaxSpan = 1u << 20;

  // Moves the base; bits below the new base are dropped.
  void set_base(uint32_t base);
  uint32_t base() const { return m_base; }
  // False when the index is below the base or beyond the span.
  bool set(uint32_t index);
  void unset(uint32_t index);
  bool test(uint32_t index) const;
  // n bits from `index` on, as a CVpBitField (bit 0 = chunk `index`).
  CVpBitField extract(uint32_t index, uint32_t n) const;
  uint32_t set_count() const { return m_count; }

private:
  uint32_t m_base = 0;
  uint32_t m_count = 0;
  std::deque<bool> m_bits; // m_bits[i] is chunk m_base + i
};
