#pragma once
// byte_buffer: a growable byte block with a read cursor and big-endian
// writers. The MP4 parser keeps its read window in one (bytes are appended at
// the end and consumed at the cursor); the box serializers write into one.
// Not thread-safe: one owner at a time.

#include <cstddef>
#include <cstdint>

class byte_buffer {
public:
  byte_buffer() = default;
  ~byte_buffer();
  byte_buffer(const byte_buffer&) = delete;
  byte_buffer& operator=(const byte_buffer&) = delete;

  // Makes room for n more bytes after the stored ones; -1 when the block
  // cannot grow (the buffer is then unchanged).
  int reserve(uint64_t n);
  int append(const void* bytes, uint64_t n);
  int put_u8(uint8_t value);
  int put_u16(uint16_t value);
  int put_u32(uint32_t value);
  int put_u64(uint64_t value);
  // Drops n bytes at the cursor; n at or above the length empties the buffer.
  void consume(uint64_t n);

  const uint8_t* data() const { return m_cursor; }
  uint8_t* data() { return m_cursor; }
  uint64_t length() const { return m_length; }
  uint64_t head() const { return m_head; }
  uint64_t capacity() const { return m_capacity; }

private:
  uint8_t* m_cursor = nullptr;
  uint8_t* m_base = nullptr;
  uint64_t m_head = 0;
  uint64_t m_capacity = 0;
  uint64_t m_length = 0;
};
