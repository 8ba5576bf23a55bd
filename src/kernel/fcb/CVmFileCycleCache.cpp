/*
 * Keeps a bounded window of 256 KiB film pieces in memory around the play position. Downloaded
 * data enters through write_file_cache(), which finds, creates or recycles a piece, fills it, and
 * checks it once it is finished; read() copies bytes back out. The base class holds this shared
 * path, while the on-demand and live classes decide what a key means, how long a piece is and
 * which piece gives way when the window is full. start_cycle_cache() comes first, as it sets the
 * window size and the hash under which set_torrent() files the piece hashes.
 */
#include "kernel/fcb/CVmFileCycleCache.h"

#include <algorithm>

#include "VM/VmTorrentParser.h"
#include "kernel/fcb/CVmPieceHashRegistry.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/fcb/VmStorageNotify.h"

namespace FileSystem {

namespace {
// A live key packs the chunk into the low 32 bits and the piece into the high 32: chunk 5, piece 2
// is 0x0000000200000005. Plain numeric order therefore sorts by piece first, so live keys must be
// compared with compare_piece_idx_if_first_big().
constexpr uint32_t chunk_of(uint64_t key) { return static_cast<uint32_t>(key & 0xFFFFFFFFu); }
constexpr uint32_t piece_of(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
constexpr uint64_t live_key(uint32_t chunk, uint32_t piece) {
  return (uint64_t{piece} << 32) | chunk;
}
} // namespace

// Sets the window, counted in pieces. A budget below kMinWindowBytes is refused before any member
// changes. A preload starts with the minimum window until set_total_size() knows the film;
// otherwise the window is a fifth of the budget but not below the minimum. A fifth of 1000 MiB is
// 200 MiB, or 800 pieces.
int32_t CVmFileCycleCache::start_cycle_cache(const VM::peer& hash, const std::wstring& dir,
                                             uint64_t mem_size, bool preload) {
  dump20("start_cycle_cache|infohash_id:%1%|dir:%2%|mem_size:%3%|", hash.to_hex(), dir, mem_size);
  log_id(330, "%1%|%2%|%3%", hash.to_hex(), dir, mem_size);
  if (mem_size < kMinWindowBytes) return -1;
  m_preload = preload;
  m_hash = hash;
  const uint64_t bytes =
      preload ? kMinWindowBytes
              : std::max<uint64_t>(static_cast<uint64_t>(static_cast<double>(mem_size) * 0.2),
                                   kMinWindowBytes);
  m_window = static_cast<uint32_t>(bytes >> kPieceShift);
  m_started = true;
  return 0;
}

// Ends the preload and sizes the window from the film; later calls do nothing. A 1 GiB film gives
// a fifth of about 204.8 MiB, cut to 819 whole pieces. After this take_media_cache() hands out
// nothing, so preloaded pieces must be taken before.
void CVmFileCycleCache::set_total_size(uint64_t size) {
  if (!m_preload) return;
  m_preload = false;
  const auto fifth = static_cast<uint64_t>(static_cast<double>(size) * 0.2);
  m_window = fifth <= kMinWindowBytes ? 120 : static_cast<uint32_t>(fifth >> kPieceShift);
}

void CVmFileCycleCache::stop_cycle_cache() {
  dump20("stop_cycle_cache");
  log_id(331, "%1%", m_hash.to_hex());
  clear_media_cache();
}

void CVmFileCycleCache::clear_media_cache() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (const auto& [key, piece] : m_pieces) dump20("clear_media_cache|delete_piece_idx:%1%|", key);
  m_pieces.clear();
}

// Moves ownership of the preloaded pieces to the caller and leaves this cache empty. A piece that
// out already holds under the same key is replaced.
void CVmFileCycleCache::take_media_cache(PieceMap& out) {
  if (!m_preload) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (auto& [key, piece] : m_pieces) out[key] = std::move(piece);
  m_pieces.clear();
}

// Registers the torrent's piece hashes under m_hash, dropping those filed there earlier. From then
// on the on-demand check_piece() compares finished pieces with them; before, it accepts them
// unchecked.
int32_t CVmFileCycleCache::set_torrent(const char* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return -1;
  VM::torrent_file torrent(reinterpret_cast<const uint8_t*>(bytes), length);
  // Refused only where the pieces cannot be checked: the cache's pieces are
  // 256 KiB, and hashes of pieces of another length would fail every check,
  // so every piece was fetched again and the film never finished.
  if (!torrent.is_valid() || torrent.m_piece_length != static_cast<int64_t>(kPieceSize)) return -1;
  std::vector<VM::peer> hashes;
  for (const auto& h : torrent.m_piece_hashes) hashes.emplace_back(h.data(), h.size());
  CVmPieceHashRegistry::instance().remove(m_hash);
  CVmPieceHashRegistry::instance().add(m_hash, hashes);
  m_torrent_set = true;
  return 0;
}

// Widens the range m_begin..m_end to take in the key; it is narrowed again only by
// update_cycle_cache(). UINT64_MAX with 0 marks a range with nothing noted yet. Keys 7, 9, 5 in
// turn give 7..7, 7..9 and 5..9.
void CVmFileCycleCache::note_position(uint64_t key) {
  if (m_end == 0 && m_begin == UINT64_MAX) {
    m_begin = m_end = key;
    return;
  }
  if (compare_piece_idx_if_first_big(key, m_end)) m_end = key;
  if (compare_piece_idx_if_first_big(m_begin, key)) m_begin = key;
}

// Returns the piece held for the key, a new pending one while the window has room, or a recycled
// one. Null means that no piece may give way. The map keeps ownership, so the pointer must not be
// kept across a later recycle or clear.
CVmFilePiece* CVmFileCycleCache::get_piece_mem(uint64_t key) {
  auto it = m_pieces.find(key);
  if (it != m_pieces.end()) return it->second.get();
  if (m_pieces.size() < m_window) {
    dump20("get_piece_mem|new: piece_idx:%1%|", key);
    auto piece = std::make_unique<CVmFilePiece>(static_cast<int32_t>(kPieceSize), CVmFilePiece::kPending);
    CVmFilePiece* raw = piece.get();
    m_pieces.emplace(key, std::move(piece));
    return raw;
  }
  return update_cycle_cache(key);
}

// Reuses the piece held at one key for another, so a full window needs no new buffer. The key must
// not be held yet, which get_piece_mem() has checked. The caller must then move m_begin or m_end
// off the old key. If nothing is held at the old key, the answer is null and nothing changes.
CVmFilePiece* CVmFileCycleCache::recycle(uint64_t at, uint64_t key, int32_t kind) {
  auto it = m_pieces.find(at);
  if (it == m_pieces.end()) return nullptr;
  // The drop is announced while the piece is still in the map, the erasure after it has left.
  notify_piece_stored(m_hash, at, kPieceDropped, kind);
  std::unique_ptr<CVmFilePiece> piece = std::move(it->second);
  m_pieces.erase(it);
  notify_piece_erased(m_hash, at, kind);
  piece->reset();
  CVmFilePiece* raw = piece.get();
  m_pieces[key] = std::move(piece);
  return raw;
}

// Stores part of a piece. -1 means bad arguments or a key behind the play position, -2 that the
// window had no room, -3 that the piece has no known length. 0 also covers a piece that was
// finished already and one whose data failed its check.
int32_t CVmFileCycleCache::write_file_cache(const char* source, uint64_t key, int32_t offset,
                                            int32_t length) {
  dump20("write_file_cache|piece_idx:%1%|offset:%2%|len:%3%|", key, offset, length);
  if (source == nullptr || length <= 0) return -1;
  if (compare_piece_idx_if_first_big(m_play_position, key)) return -1;
  CVmFilePiece* piece = get_piece_mem(key);
  if (piece == nullptr) return -2;
  note_position(key);
  // Repeated data for a finished piece is dropped, so checked bytes are not overwritten.
  if (piece->is_finished()) return 0;
  const int64_t n = get_piece_length(key);
  if (n <= 0) return -3;
  // The real length must be in place before the write, because is_finished() is asked right after
  // it and a last piece may be shorter than kPieceSize.
  piece->set_length(static_cast<int32_t>(n));
  piece->write(source, offset, length, static_cast<int32_t>(kPieceSize));
  if (piece->is_finished()) {
    if (check_piece(key) != 0) {
      // A failed check empties the piece but keeps its place in the window, and asks for the data
      // again.
      notify_piece_stored(m_hash, key, kPieceRefetch, m_task_type);
      piece->reset();
    } else {
      notify_piece_stored(m_hash, key, kPieceStored, m_task_type);
    }
  }
  return 0;
}

// ---- On-demand ----

int64_t CVmFileCycleCacheVOD::get_piece_length(uint64_t key) const {
  // On-demand keys are plain piece numbers. A 600 KiB film has pieces of 256, 256 and 88 KiB. With
  // m_file_length at 0, any key gets a full piece.
  const uint64_t start = key * kPieceSize;
  if (start < m_file_length) return static_cast<int64_t>(std::min<uint64_t>(kPieceSize, m_file_length - start));
  return static_cast<int64_t>(kPieceSize);
}

// Walks from the play position to the first key not in the map; a piece counts as soon as it is
// there, finished or not.
uint64_t CVmFileCycleCacheVOD::first_missing_position() const {
  uint64_t key = m_play_position;
  while (m_pieces.count(key) != 0) ++key;
  return key;
}

CVmFilePiece* CVmFileCycleCacheVOD::update_cycle_cache(uint64_t key) {
  dump20("update_cycle_cache|begin_piece_idx_:%1%|end_piece_idx_:%2%|piece_idx:%3%|play_pos_:%4%|",
         m_begin, m_end, key, m_play_position);
  log_id(333, "%1%|%2%|%3%|%4%|%5%", m_hash.to_hex(), m_begin, m_end, key, m_play_position);
  // Refuses a key that is worse placed than what is held: further back than a range that starts
  // behind the play position, or beyond a range that lies wholly at or after it.
  if ((key < m_begin && m_begin < m_play_position) ||
      (m_play_position <= m_begin && key > m_end))
    return nullptr;
  // A piece already played goes first. With play position 10 and range 4..12, key 13 takes over
  // piece 4, and m_begin moves up to the next key held.
  if (m_begin < m_play_position) {
    CVmFilePiece* piece = recycle(m_begin, key, kDataVod);
    if (piece == nullptr) return nullptr;
    while (m_begin < m_end && m_pieces.count(m_begin) == 0) ++m_begin;
    return piece;
  }
  // Nothing held is behind the play position, so the furthest piece gives way. With play position
  // 10 and range 12..20, key 10 takes over piece 20, and m_end moves down.
  CVmFilePiece* piece = recycle(m_end, key, kDataVod);
  if (piece == nullptr) return nullptr;
  while (m_end > m_begin && m_pieces.count(m_end) == 0) --m_end;
  return piece;
}

// Compares a finished piece with its registered hash and marks it kInFiles on a match. -1 means
// not held, -2 unreadable, -3 a mismatch; write_file_cache() treats them alike.
int32_t CVmFileCycleCacheVOD::check_piece(uint64_t key) {
  limit_download_rate();
  if (!m_torrent_set) return 0;
  auto it = m_pieces.find(key);
  if (it == m_pieces.end() || !it->second) return -1;
  std::vector<char> buffer(kPieceSize);
  const int32_t length = it->second->get_length();
  if (it->second->read(buffer.data(), 0, length) != 0) return -2;
  if (!CVmPieceHashRegistry::instance().check_piece(m_hash, static_cast<uint32_t>(key),
                                                    buffer.data(), static_cast<uint32_t>(length)))
    return -3;
  it->second->set_type(CVmFilePiece::kInFiles);
  return 0;
}

// Records, at most once in 5 seconds, how full the window is ahead of the play position. With a
// window of 120, 90 pieces ahead are 75% and add kLimitByTaskRate; 116 are 96% and add
// kLimitByGivenRate after it. From 20% to 70% nothing is added.
void CVmFileCycleCacheVOD::limit_download_rate() {
  if (m_rate_timer.elapsed_ms() <= 5000) return;
  m_rate_timer.restart();
  const uint64_t ahead = first_missing_position() - m_play_position;
  const uint64_t percent = m_window == 0 ? 0 : ahead * 100 / m_window;
  dump20("limit_download_rate|percent=%1%|", percent);
  if (percent < 20) m_rate_notes.push_back(RateNote::kReset);
  if (percent > 70) m_rate_notes.push_back(RateNote::kLimitByTaskRate);
  if (percent >= 96) m_rate_notes.push_back(RateNote::kLimitByGivenRate);
}

// Copies a range that may cross pieces: 500 bytes at 262000 take 144 from piece 0 and 356 from
// piece 1. A missing or unreadable piece gives -1, with the destination possibly filled up to
// there.
int32_t CVmFileCycleCacheVOD::read(char* destination, uint64_t position, int32_t length) {
  if (destination == nullptr || length < 1) return -1;
  limit_download_rate();
  const uint64_t first = position >> kPieceShift;
  const uint64_t last = (position + static_cast<uint64_t>(length) - 1) >> kPieceShift;
  int64_t in_piece = static_cast<int64_t>(position & kPieceMask);
  int64_t remaining = length;
  for (uint64_t index = first; index <= last; ++index) {
    auto it = m_pieces.find(index);
    if (it == m_pieces.end()) return -1;
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(kPieceSize) - in_piece, remaining);
    if (it->second->read(destination, static_cast<int32_t>(in_piece), static_cast<int32_t>(n)) != 0)
      return -1;
    remaining -= n;
    if (remaining == 0) break;
    destination += n;
    // Pieces after the first are read from their start.
    in_piece = 0;
  }
  log_id(334, "%1%|%2%|%3%", m_hash.to_hex(), position, length);
  return 0;
}

// ---- Live ----

void CVmFileCycleCacheLive::set_cache_value(uint32_t index, uint64_t value) {
  // emplace keeps the first size given for a chunk; a later one has no effect.
  m_chunk_sizes.emplace(index, static_cast<uint32_t>(value));
}

uint64_t CVmFileCycleCacheLive::get_cache_value(uint32_t index) const {
  auto it = m_chunk_sizes.find(index);
  return it == m_chunk_sizes.end() ? 0 : it->second;
}

// The length comes from the chunk's size: a 300 KiB chunk has pieces of 256 and 44 KiB. An unknown
// chunk gives 0, which write_file_cache() answers with -3.
int64_t CVmFileCycleCacheLive::get_piece_length(uint64_t key) const {
  auto it = m_chunk_sizes.find(chunk_of(key));
  if (it == m_chunk_sizes.end()) return 0;
  const uint64_t start = uint64_t{piece_of(key)} * kPieceSize;
  // A piece past the chunk's end has no bytes: the unsigned difference
  // wrapped and gave it a whole piece's length, so its reads and writes
  // went past the end of the chunk.
  if (start >= it->second) return 0;
  return static_cast<int64_t>(std::min<uint64_t>(kPieceSize, it->second - start));
}

bool CVmFileCycleCacheLive::compare_piece_idx_if_first_big(uint64_t first, uint64_t second) const {
  dump20("compare_piece_idx_if_first_big|first.file_idx:%1%|second.file_idx:%2%|first.piece_idx:%3%|"
         "second.piece_idx:%4%|",
         chunk_of(first), chunk_of(second), piece_of(first), piece_of(second));
  // The chunk decides before the piece: chunk 5 piece 0 comes after chunk 4 piece 9, although its
  // key is the smaller number.
  return chunk_of(first) > chunk_of(second) ||
         (chunk_of(first) == chunk_of(second) && piece_of(first) > piece_of(second));
}

// Steps to the next piece of the chunk, or to piece 0 of the next known chunk, but not past the
// chunk of m_end. Getting the same key back means there is no next one; callers test for that.
uint64_t CVmFileCycleCacheLive::next_position(uint64_t key) const {
  const uint32_t c = chunk_of(key);
  auto it = m_chunk_sizes.find(c);
  if (it == m_chunk_sizes.end()) return key;
  if (uint64_t{piece_of(key) + 1} * kPieceSize < it->second) return live_key(c, piece_of(key) + 1);
  for (auto next = std::next(it); next != m_chunk_sizes.end() && next->first <= chunk_of(m_end);
       ++next)
    return live_key(next->first, 0);
  return key;
}

uint64_t CVmFileCycleCacheLive::prev_position(uint64_t key) const {
  const uint32_t c = chunk_of(key);
  auto it = m_chunk_sizes.find(c);
  if (it == m_chunk_sizes.end()) return key;
  if (piece_of(key) > 0) return live_key(c, piece_of(key) - 1);
  if (it == m_chunk_sizes.begin()) return key;
  auto prev = std::prev(it);
  if (prev->first < chunk_of(m_begin) || prev->second == 0) return key;
  // The last byte picks the last piece: a 512 KiB chunk ends in piece 1, where the size without
  // the -1 would give 2.
  return live_key(prev->first, static_cast<uint32_t>((prev->second - 1) >> kPieceShift));
}

// Like the on-demand walk, but it stops at a held key when no following position is known.
uint64_t CVmFileCycleCacheLive::first_missing_position() const {
  uint64_t key = m_play_position;
  while (m_pieces.count(key) != 0) {
    const uint64_t next = next_position(key);
    if (next == key) return key;
    key = next;
  }
  return key;
}

CVmFilePiece* CVmFileCycleCacheLive::update_cycle_cache(uint64_t key) {
  log_id(333, "%1%|%2%|%3%|%4%|%5%", m_hash.to_hex(), m_begin, m_end, key, m_play_position);
  const auto big = [this](uint64_t a, uint64_t b) { return compare_piece_idx_if_first_big(a, b); };
  if ((big(m_begin, key) && big(m_play_position, m_begin)) ||
      (m_play_position == m_begin && big(key, m_end)))
    return nullptr;
  // The end gives way when the range starts in the chunk being played or after the play position;
  // otherwise the start, which lies in an earlier chunk, does.
  const bool recycle_end =
      chunk_of(m_play_position) == chunk_of(m_begin) || big(m_begin, m_play_position);
  const uint64_t at = recycle_end ? m_end : m_begin;
  dump20("CVmFileCycleCacheLive_update_cycle_cache|erase_file_idx:%1%|erase_piece_idx:%2%|",
         chunk_of(at), piece_of(at));
  CVmFilePiece* piece = recycle(at, key, kDataLive);
  if (piece == nullptr) return nullptr;
  if (recycle_end) {
    // The old end has just left the map, so one step is always taken, then more until a held key
    // or m_begin is reached.
    do {
      const uint64_t prev = prev_position(m_end);
      if (prev == m_end) return nullptr;
      m_end = prev;
    } while (m_end != m_begin && m_pieces.count(m_end) == 0);
  } else {
    do {
      const uint64_t next = next_position(m_begin);
      if (next == m_begin) return nullptr;
      m_begin = next;
    } while (m_begin != m_end && m_pieces.count(m_begin) == 0);
  }
  return piece;
}

// Here the position packs the chunk low and a byte offset high, not a piece number. Offset 300000
// falls in piece 1 at 37856, so at most 224288 bytes can be read there; a range crossing into the
// next piece is refused.
int32_t CVmFileCycleCacheLive::read(char* destination, uint64_t position, int32_t length) {
  if (destination == nullptr || length < 1) return -1;
  const uint32_t chunk = chunk_of(position);
  const uint64_t offset = position >> 32;
  if ((offset & kPieceMask) + static_cast<uint64_t>(length) > static_cast<uint64_t>(kPieceSize))
    return -1;
  const uint64_t key = live_key(chunk, static_cast<uint32_t>(offset >> kPieceShift));
  auto it = m_pieces.find(key);
  if (it == m_pieces.end() ||
      it->second->read(destination, static_cast<int32_t>(offset & kPieceMask), length) != 0)
    return -1;
  dump20("CVmFileCycleCacheLive::read|file_idx:%1%|file_piece_idx:%2%|file_offset:%3%|", chunk,
         offset >> kPieceShift, offset);
  log_id(334, "%1%|%2%|%3%", m_hash.to_hex(), position, length);
  return 0;
}

} // namespace FileSystem
