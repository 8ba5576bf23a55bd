#pragma once
// CVpSubpieceBuffers: the store of spent sub-piece buffers. The requesting
// side of a connection collects each sub-piece into a buffer of its own and
// hands the buffer up with the finished sub-piece; once the upper layer has
// written the bytes away it gives the buffer back here, and the next
// sub-piece is collected into it. Without it every 16 KiB sub-piece was a
// fresh block taken on the transport thread and freed on the pool thread,
// and the heap grew and was trimmed again all the time (page faults on
// both threads). Bounded: what is given back beyond the bound is freed.
// The bound covers a fast link's burst (the sub-pieces handed up and not
// yet written away run to hundreds when the pool thread falls behind; a
// bound of 64 made a quarter of them fresh blocks again); what a burst
// leaves beyond kIdleBuffers is freed once the transport goes idle (trim).
//
// The serving side draws on the same store: a sub-piece served is read
// into a kept buffer, handed to the connection in it and given back here
// once the connection drops it.
//
// Threads: any; one lock, held for a move of a vector.

#include <cstddef>
#include <cstdint>
#include <vector>

class CVpSubpieceBuffers {
public:
  static constexpr size_t kMaxBuffers = 512;
  static constexpr size_t kIdleBuffers = 64;
  // Only buffers of a size a sub-piece may have are kept.
  static constexpr size_t kMinRoom = 1024;
  static constexpr size_t kMaxRoom = 32768;

  // An empty buffer with room for `length` bytes: a given-back one where
  // there is one, else a new one.
  static std::vector<uint8_t> take(size_t length);
  // A buffer of `length` bytes whose contents the caller overwrites (a
  // served sub-piece is read straight into it and sent from it): a
  // given-back buffer keeps the size it had, so making it `length` long
  // writes no byte when it held a sub-piece of that size before. Bytes
  // beyond what it held are zeroed.
  static std::vector<uint8_t> take_sized(size_t length);
  // Keeps the buffer for a later take() or take_sized(); an empty buffer,
  // one of an unusual size, or one past the bound is freed.
  static void give_back(std::vector<uint8_t> buffer);
  // Frees kept buffers beyond `keep`.
  static void trim(size_t keep = kIdleBuffers);
  // Buffers kept now (tests).
  static size_t kept();
};
