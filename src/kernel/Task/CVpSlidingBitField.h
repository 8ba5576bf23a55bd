#pragma once
// A bitmap over absolute chunk numbers from a movable base: bit n says chunk
// n is stored. Bits below the base read as clear and cannot be set; the map
// grows upward as bits are set, bounded by kMaxSpan bits above the base (a
// chunk number further out is refused rather than allocating without end).
// A plain value; not synchronised.
//
// Two ways of growing serve two owners. The task's own map uses set(),
// which refuses chunks below the base. A peer's picture of a remote's live
// window uses grow_and_set(), which also grows toward lower chunk numbers in
// steps of kFrontStep bits and toward higher ones by at most one kBackStep
// per call, so a far-off number announced by a remote is dropped instead of
// allocating a huge span.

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

  static constexpr uint32_t kFrontStep = 128;
  static constexpr uint32_t kBackStep = 512;

  // Chunks covered by the window: [base(), base() + total_bits()).
  uint32_t total_bits() const { return static_cast<uint32_t>(m_bits.size()); }
  // Widens the window so that it may hold `index`: lowers the base in steps
  // of kFrontStep (never below 0) while index < base, then appends kBackStep
  // clear bits once when index is at or past the end. The window never
  // spans more than kMaxSpan bits. Answers 1 when it grew, else 0.
  int32_t grow(uint32_t index);
  // grow(index), then sets / clears the bit when the window holds it.
  void grow_and_set(uint32_t index);
  void grow_and_unset(uint32_t index);
  // Drops the whole growth segments that lie below `index`, the base moving
  // past each; the segment holding `index` stays. Nothing when index <= base.
  void slide_to(uint32_t index);
  // Replaces the window by one segment of `bits` bits from the base on,
  // taken from `bytes` as CVpBitField::load takes them (reverse, start; all
  // clear when bytes is null). The base stays: a peer's live bitfield is
  // set_base(first chunk) and then load_first.
  void load_first(const uint8_t* bytes, uint32_t bits, bool reverse = false, uint32_t start = 0);
  // The same with `bits` bits all clear or (all_set) all set. No caller in
  // this build: a peer's live bitfield always arrives as bytes (load_first).
  void init_first(uint32_t bits, bool all_set = false);

private:
  uint32_t m_base = 0;
  uint32_t m_count = 0;
  std::deque<bool> m_bits; // m_bits[i] is chunk m_base + i
  // Lengths of the pieces the window grew by, front to back; they sum to
  // m_bits.size() and are what slide_to drops whole.
  std::deque<uint32_t> m_segments;

  void drop_front_bits(uint64_t n);
  void fit_segments();
};
