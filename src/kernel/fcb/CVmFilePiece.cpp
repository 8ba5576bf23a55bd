#include "kernel/fcb/CVmFilePiece.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/mman.h>

#include "foundation/VmClock.h"
#include "kernel/fcb/VmFcbDump.h"

namespace FileSystem {

namespace {

constexpr int32_t kWholePiece = static_cast<int32_t>(kPieceSize);

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VM_PIECE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VM_PIECE_SANITIZED 1
#endif
#ifdef VM_PIECE_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct BufferStore {
  std::mutex mutex;
  std::vector<CVmFilePiece::Buffer> buffers; // guarded by mutex
};

BufferStore& store() {
  static BufferStore* const s_store = new BufferStore(); // pieces may go at exit
  return *s_store;
}

// Whole-piece buffers are cut eight to a 2 MiB block that the system may
// back with one huge page. Each load for a peer reads a piece from the page
// cache into a buffer the cache's eviction just freed, long out of the
// processor's caches: with 4 KiB pages each of its 64 pages also missed the
// address translation, and a seed's file thread spent a fifth of its time
// there. A block goes back to the system once its last buffer is gone, and
// a new one is mapped only when every block is full, so the blocks never
// hold more than the most buffers held at once, rounded up to a block.
constexpr size_t kBlockSize = size_t{2} << 20;
constexpr int kSlotsPerBlock = static_cast<int>(kBlockSize / kWholePiece);
static_assert(kSlotsPerBlock >= 1 && kSlotsPerBlock <= 8, "a block's slots are the bits of one byte");

struct BlockStore {
  struct Block {
    char* base;
    uint8_t used; // bit n: slot n is someone's buffer
  };
  std::mutex mutex;
  std::vector<Block> blocks; // guarded by mutex
};

BlockStore& blocks() {
  static BlockStore* const s_blocks = new BlockStore(); // pieces may go at exit
  return *s_blocks;
}

// A new block aligned on its size (so that it can be one huge page), with
// its pages present; nullptr when the system refuses.
char* map_block() {
  const size_t span = 2 * kBlockSize;
  void* at = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  char* const raw = static_cast<char*>(at);
  const auto aligned_at = (reinterpret_cast<uintptr_t>(raw) + kBlockSize - 1) & ~(kBlockSize - 1);
  char* const base = reinterpret_cast<char*>(aligned_at);
  if (base > raw) ::munmap(raw, static_cast<size_t>(base - raw));
  if (base + kBlockSize < raw + span)
    ::munmap(base + kBlockSize, static_cast<size_t>(raw + span - (base + kBlockSize)));
  ::madvise(base, kBlockSize, MADV_HUGEPAGE); // advice only: 4 KiB pages serve as well
  // Touched now, a page at a time (one fault for a huge page): touched by
  // the first read into each buffer, every page was a fault of its own.
  for (size_t i = 0; i < kBlockSize; i += 4096) base[i] = 0;
  return base;
}

char* take_slot() {
  BlockStore& s = blocks();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& block : s.blocks) {
    for (int i = 0; i < kSlotsPerBlock; ++i) {
      if ((block.used & (1u << i)) == 0) {
        block.used = static_cast<uint8_t>(block.used | (1u << i));
        return block.base + static_cast<size_t>(i) * kWholePiece;
      }
    }
  }
  char* const base = map_block();
  if (base == nullptr) return nullptr;
  s.blocks.push_back({base, 1});
  return base;
}

void give_slot(char* buffer) {
  BlockStore& s = blocks();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto it = s.blocks.begin(); it != s.blocks.end(); ++it) {
    if (buffer < it->base || buffer >= it->base + kBlockSize) continue;
    const auto slot = static_cast<int>((buffer - it->base) / kWholePiece);
    it->used = static_cast<uint8_t>(it->used & ~(1u << slot));
    if (it->used == 0) {
      ::munmap(it->base, kBlockSize);
      s.blocks.erase(it);
    }
    return;
  }
}

} // namespace

void CVmFilePiece::BufferRelease::operator()(char* buffer) const {
  if (mapped == kBlockSlot)
    give_slot(buffer);
  else if (mapped != 0)
    ::munmap(buffer, mapped);
  else
    delete[] buffer;
}

CVmFilePiece::Buffer CVmFilePiece::take_buffer(int32_t size) {
  if (size == kWholePiece) {
    BufferStore& s = store();
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (!s.buffers.empty()) {
        auto buffer = std::move(s.buffers.back());
        s.buffers.pop_back();
        return buffer;
      }
    }
    // A new whole-piece buffer comes with its pages: touched one by one,
    // each of its 64 pages would cost a fault of its own, and on a
    // paravirtualised machine faults are dear (a tenth of the file thread
    // while the cache fills).
    // (Sanitizer builds keep new[], whose bounds they watch.)
    if (!kSanitized) {
      if (char* slot = take_slot()) return Buffer(slot, BufferRelease{BufferRelease::kBlockSlot});
      void* at = ::mmap(nullptr, kWholePiece, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (at != MAP_FAILED) return Buffer(static_cast<char*>(at), BufferRelease{kWholePiece});
    }
  }
  return Buffer(new char[static_cast<size_t>(size)], BufferRelease{0});
}

void CVmFilePiece::release() {
  if (m_data && m_size == kWholePiece) {
    BufferStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.buffers.size() < kKeptBuffers) s.buffers.push_back(std::move(m_data));
  }
  m_data.reset();
  m_size = 0;
}

size_t CVmFilePiece::mapped_blocks() {
  BlockStore& s = blocks();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.blocks.size();
}

size_t CVmFilePiece::kept_buffers() {
  BufferStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.buffers.size();
}

CVmFilePiece::CVmFilePiece(int32_t length, int32_t type)
    : m_type(type), m_length(length), m_visitor_time(now_ms()) {}

int32_t CVmFilePiece::write(const char* source, int32_t offset, int32_t length,
                            int32_t buffer_size) {
  if (source == nullptr) return -1;
  char* into = prepare(offset, length, buffer_size);
  if (into == nullptr) return -1;
  std::memcpy(into, source, static_cast<size_t>(length));
  account(offset, length);
  return 0;
}

char* CVmFilePiece::prepare(int32_t offset, int32_t length, int32_t buffer_size) {
  dump20("write data to cache|offset=%1%|len=%2%|piece_len=%3%|", offset, length, m_length);
  if (!valid_range(offset, length)) return nullptr;
  const int32_t needed = std::max(buffer_size, m_length);
  if (!m_data || m_size < needed) {
    auto grown = take_buffer(needed);
    const int32_t kept = m_data ? m_size : 0;
    if (kept > 0) {
      // Rare (the piece grew): the new part is zeroed whole, as the touched
      // sub-pieces of the old part may reach into it.
      std::memcpy(grown.get(), m_data.get(), static_cast<size_t>(kept));
      zero_outside(grown.get(), kept, needed, offset, length);
    } else if (needed > kWholePiece) {
      // Beyond the 16 sub-pieces the bitmap follows (a long small file).
      zero_outside(grown.get(), kWholePiece, needed, offset, length);
    }
    release();
    m_data = std::move(grown);
    m_size = needed;
  }
  // A fresh buffer holds stale bytes: each sub-piece is zeroed around the
  // first write that reaches it, so pieces written in whole sub-pieces (what
  // peers send) zero nothing.
  const int32_t end = offset + length;
  for (int32_t s = offset >> kSubPieceShift; s < 16 && (s << kSubPieceShift) < end; ++s) {
    if ((m_touched & (1u << s)) != 0) continue;
    const int32_t from = s << kSubPieceShift;
    zero_outside(m_data.get(), from, std::min(from + static_cast<int32_t>(kSubPieceSize), m_size),
                 offset, length);
    m_touched = static_cast<uint16_t>(m_touched | (1u << s));
  }
  return m_data.get() + offset;
}

void CVmFilePiece::account(int32_t offset, int32_t length) {
  m_total += length;
  const int32_t first = (offset + static_cast<int32_t>(kSubPieceSize) - 1) >> kSubPieceShift;
  for (int32_t s = first; s < 16 && (s << kSubPieceShift) < offset + length; ++s)
    m_bitmap = static_cast<uint16_t>(m_bitmap | (1u << s));
  m_visitor_time = now_ms();
  update_finished();
}


void CVmFilePiece::zero_outside(char* buffer, int32_t from, int32_t to, int32_t offset,
                                int32_t length) {
  const int32_t gap_end = std::clamp(offset, from, to);
  if (gap_end > from) std::memset(buffer + from, 0, static_cast<size_t>(gap_end - from));
  const int32_t tail = std::clamp(offset + length, from, to);
  if (to > tail) std::memset(buffer + tail, 0, static_cast<size_t>(to - tail));
}

void CVmFilePiece::update_finished() {
  const int32_t subs = (m_length + static_cast<int32_t>(kSubPieceSize) - 1) >> kSubPieceShift;
  const uint32_t want = subs >= 16 ? 0xFFFFu : ((1u << subs) - 1);
  m_finished = (m_bitmap & want) == want;
}

int32_t CVmFilePiece::read(char* destination, int32_t offset, int32_t length) {
  dump20("filepiece read data|");
  if (destination == nullptr || !valid_range(offset, length) || !m_data) return -1;
  if (!m_finished) {
    for (int32_t s = offset >> kSubPieceShift; s <= (offset + length - 1) >> kSubPieceShift; ++s)
      if (s >= 16 || (m_bitmap & (1u << s)) == 0) return -1;
  }
  std::memcpy(destination, m_data.get() + offset, static_cast<size_t>(length));
  m_visitor_time = now_ms();
  return 0;
}

int32_t CVmFilePiece::count_present(int32_t offset, int32_t length, int32_t& counter) const {
  if (!valid_range(offset, length)) return 0;
  const int32_t first = offset >> kSubPieceShift;
  const int32_t last = (offset + length - 1) >> kSubPieceShift;
  counter += last - first + 1;
  if (m_finished) return last - first + 1;
  int32_t present = 0;
  for (int32_t s = first; s <= last && s < 16; ++s)
    if ((m_bitmap & (1u << s)) != 0) ++present;
  return present;
}

void CVmFilePiece::reset() {
  m_bitmap = 0;
  m_total = 0;
  m_type = kPending;
  m_finished = false;
  // The old bytes of a partly rewritten sub-piece are zeroed by its first
  // write, as in a fresh buffer. Past the 16 sub-pieces no write is
  // followed, so a longer buffer's tail is cleared here, as at its making.
  m_touched = 0;
  if (m_data && m_size > kWholePiece)
    std::memset(m_data.get() + kWholePiece, 0, static_cast<size_t>(m_size - kWholePiece));
}

} // namespace FileSystem
