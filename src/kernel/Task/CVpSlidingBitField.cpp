#include "kernel/Task/CVpSlidingBitField.h"

void CVpSlidingBitField::set_base(uint32_t base) {
  if (base > m_base) {
    uint64_t drop = uint64_t{base} - m_base;
    while (drop-- > 0 && !m_bits.empty()) {
      m_count -= m_bits.front() ? 1 : 0;
      m_bits.pop_front();
    }
  } else if (base < m_base) {
    m_bits.insert(m_bits.begin(), m_base - base > kMaxSpan ? kMaxSpan : m_base - base, false);
    if (m_bits.size() > kMaxSpan) {
      for (size_t i = kMaxSpan; i < m_bits.size(); ++i)
        m_count -= m_bits[i] ? 1 : 0;
      m_bits.resize(kMaxSpan);
    }
  }
  m_base = base;
}

bool CVpSlidingBitField::set(uint32_t index) {
  if (index < m_base || index - m_base >= kMaxSpan)
    return false;
  size_t at = index - m_base;
  if (at >= m_bits.size())
    m_bits.resize(at + 1, false);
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
    m_base -= step;
    grew = 1;
  }
  if (index >= m_base && uint64_t{index} - m_base >= m_bits.size() && m_bits.size() + kBackStep <= kMaxSpan) {
    m_bits.resize(m_bits.size() + kBackStep, false);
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
  if (index > m_base) set_base(index);
}

void CVpSlidingBitField::load_window(uint32_t base, const uint8_t* bytes, uint32_t bits, bool reverse) {
  if (bits > kMaxSpan) bits = kMaxSpan;
  CVpBitField first;
  first.load(bytes, bits, reverse);
  m_bits.assign(bits, false);
  m_count = 0;
  for (uint32_t i = 0; i < bits; ++i) {
    if (first.test(i)) {
      m_bits[i] = true;
      ++m_count;
    }
  }
  m_base = base;
}
