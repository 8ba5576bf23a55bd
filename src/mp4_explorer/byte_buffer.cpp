/*
 * Keeps stored bytes as one run that starts m_head bytes into a heap block. Appending goes through
 * reserve, which may slide or reallocate that run, so pointers from data() do not survive an
 * append. The put functions build big-endian bytes and pass them to append.
 */
#include "mp4_explorer/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

byte_buffer::~byte_buffer() { std::free(m_base); }

int byte_buffer::reserve(uint64_t n) {
  const uint64_t stored = m_head + m_length;
  // Leaves room for the rounding below, so need + 255 cannot wrap.
  if (n > std::numeric_limits<uint64_t>::max() - stored - 255) return -1;
  const uint64_t need = n + stored;
  if (m_capacity >= need) return 0;
  // Sliding is enough here: the consumed gap holds n bytes, so length + n fits the present block.
  if (m_head >= n) {
    std::memmove(m_base, m_cursor, m_length);
    m_cursor = m_base;
    m_head = 0;
    return 0;
  }
  // Rounds up to a multiple of 256; a need of 300 gives 512.
  const uint64_t grown = (need + 255) / 256 * 256;
  if (grown > std::numeric_limits<size_t>::max()) return -1;
  auto* block = static_cast<uint8_t*>(std::realloc(m_base, static_cast<size_t>(grown)));
  if (block == nullptr) return -1;
  // The stored bytes move to the front only once the block is secured, so a
  // failed growth leaves the buffer exactly as it was.
  if (m_head != 0) std::memmove(block, block + m_head, m_length);
  m_base = block;
  m_cursor = block;
  m_head = 0;
  m_capacity = grown;
  return 0;
}

int byte_buffer::append(const void* bytes, uint64_t n) {
  if (n == 0) return 0;
  if (reserve(n) != 0) return -1;
  std::memcpy(m_cursor + m_length, bytes, n);
  m_length += n;
  return 0;
}

int byte_buffer::put_u8(uint8_t value) { return append(&value, 1); }

int byte_buffer::put_u16(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return append(b, 2);
}

int byte_buffer::put_u32(uint32_t value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return append(b, 4);
}

int byte_buffer::put_u64(uint64_t value) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  return append(b, 8);
}

void byte_buffer::consume(uint64_t n) {
  if (n < m_length) {
    m_cursor += n;
    m_head += n;
    m_length -= n;
    return;
  }
  // The block is kept for reuse, and the gap in front disappears without moving bytes.
  m_length = 0;
  m_cursor = m_base;
  m_head = 0;
}
