/*
 * Keeps a run of bits in a deque whose first entry stands for the base, next to a running count of
 * set bits and the lengths of the pieces the run grew by. Every change of the run must keep three
 * things in step: the base, the count and the segment lengths, which add up to the run's size.
 * Growth at either end adds a segment, and slide_to later gives whole segments back from the
 * front.
 */
#include "kernel/Task/CVpSlidingBitField.h"

#include <algorithm>

// Leaves the base alone, so the caller must move it by the same amount. A partly eaten front
// segment just gets shorter; n may exceed the run, which then ends up empty.
void CVpSlidingBitField::drop_front_bits(uint64_t n) {
  while (n > 0 && !m_bits.empty()) {
    m_count -= m_bits.front() ? 1 : 0;
    m_bits.pop_front();
    --n;
    if (--m_segments.front() == 0) m_segments.pop_front();
  }
}

// Brings the segment sum back to the run's size after a resize at the back: a surplus is cut from
// the last segments, a shortfall becomes one new segment.
void CVpSlidingBitField::fit_segments() {
  uint64_t sum = 0;
  for (uint32_t n : m_segments) sum += n;
  while (sum > m_bits.size()) {
    const uint64_t cut = std::min<uint64_t>(sum - m_bits.size(), m_segments.back());
    m_segments.back() -= static_cast<uint32_t>(cut);
    sum -= cut;
    if (m_segments.back() == 0) m_segments.pop_back();
  }
  if (sum < m_bits.size()) m_segments.push_back(static_cast<uint32_t>(m_bits.size() - sum));
}

void CVpSlidingBitField::set_base(uint32_t base) {
  if (base > m_base) {
    drop_front_bits(uint64_t{base} - m_base);
  } else if (base < m_base) {
    // Going from base 1000 to 900 puts 100 clear bits in front, so old bits keep their chunk
    // numbers.
    const uint32_t added = m_base - base > kMaxSpan ? kMaxSpan : m_base - base;
    m_bits.insert(m_bits.begin(), added, false);
    m_segments.push_front(added);
    if (m_bits.size() > kMaxSpan) {
      for (size_t i = kMaxSpan; i < m_bits.size(); ++i)
        m_count -= m_bits[i] ? 1 : 0;
      m_bits.resize(kMaxSpan);
      fit_segments();
    }
  }
  m_base = base;
}

bool CVpSlidingBitField::set(uint32_t index) {
  if (index < m_base || index - m_base >= kMaxSpan)
    return false;
  size_t at = index - m_base;
  if (at >= m_bits.size()) {
    m_bits.resize(at + 1, false);
    fit_segments();
  }
  if (!m_bits[at]) {
    m_bits[at] = true;
    ++m_count;
  }
  return true;
}

void CVpSlidingBitField::unset(uint32_t index) {
  if (index < m_base)
    return;
  size_t at = index - m_base;
  if (at < m_bits.size() && m_bits[at]) {
    m_bits[at] = false;
    --m_count;
  }
}

bool CVpSlidingBitField::test(uint32_t index) const {
  if (index < m_base)
    return false;
  size_t at = index - m_base;
  return at < m_bits.size() && m_bits[at];
}

CVpBitField CVpSlidingBitField::extract(uint32_t index, uint32_t n) const {
  CVpBitField out(n);
  for (uint32_t i = 0; i < n; ++i)
    if (test(index + i))
      out.Set(i);
  return out;
}

int32_t CVpSlidingBitField::grow(uint32_t index) {
  int32_t grew = 0;
  while (index < m_base && m_bits.size() < kMaxSpan) {
    const uint32_t step = m_base < kFrontStep ? m_base : kFrontStep;
    m_bits.insert(m_bits.begin(), step, false);
    m_segments.push_front(step);
    m_base -= step;
    grew = 1;
  }
  // Checked once, not in a loop: with 512 bits from base 0, index 2000 grows the run to 1024 and
  // still lies outside, so grow_and_set drops it.
  if (index >= m_base && uint64_t{index} - m_base >= m_bits.size() && m_bits.size() + kBackStep <= kMaxSpan) {
    m_bits.resize(m_bits.size() + kBackStep, false);
    m_segments.push_back(kBackStep);
    grew = 1;
  }
  return grew;
}

void CVpSlidingBitField::grow_and_set(uint32_t index) {
  grow(index);
  if (index < m_base || index - m_base >= m_bits.size()) return;
  if (!m_bits[index - m_base]) {
    m_bits[index - m_base] = true;
    ++m_count;
  }
}

void CVpSlidingBitField::grow_and_unset(uint32_t index) {
  grow(index);
  unset(index);
}

void CVpSlidingBitField::slide_to(uint32_t index) {
  // With base 872 and segments 128 and 512, index 1001 drops the first (872 + 128 = 1000) and
  // stops at the second, which ends at 1512. The 64-bit sum cannot wrap near the top of the range.
  while (!m_segments.empty() && uint64_t{m_base} + m_segments.front() <= index) {
    const uint32_t n = m_segments.front();
    drop_front_bits(n);
    m_base += n;
  }
}

void CVpSlidingBitField::init_first(uint32_t bits, bool all_set) {
  if (bits > kMaxSpan) bits = kMaxSpan;
  m_bits.assign(bits, all_set);
  m_segments.clear();
  if (bits > 0) m_segments.push_back(bits);
  m_count = all_set ? bits : 0;
}

void CVpSlidingBitField::load_first(const uint8_t* bytes, uint32_t bits, bool reverse,
                                    uint32_t start) {
  if (bits > kMaxSpan) bits = kMaxSpan;
  CVpBitField first;
  first.load(bytes, bits, reverse, start);
  init_first(bits, false);
  for (uint32_t i = 0; i < bits; ++i) {
    if (first.test(i)) {
      m_bits[i] = true;
      ++m_count;
    }
  }
}
