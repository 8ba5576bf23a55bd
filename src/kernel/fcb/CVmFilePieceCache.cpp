/*
 * Keeps file pieces in memory on their way to and from the tasks' files, in one map of tasks per
 * group of file types. write_data and load_data meet in store_locked, which fills the piece
 * already held or makes room for a new one; the key of a piece completed by downloaded bytes goes
 * onto m_pending. The file thread's run() moves those keys to m_flush_work, and flush() copies the
 * pieces out, checks torrent ones, writes them and then marks, drops or resets them. read_data and
 * read_data_for_seed fail unless the whole range is present. Changes that may alter is_full()'s
 * count bump m_generation under the map lock, which outdates its stored answer.
 */
#include "kernel/fcb/CVmFilePieceCache.h"

#include <algorithm>
#include <vector>

#include "kernel/CVmScopedElapsed.h"
#include "foundation/VmClock.h"
#include "kernel/fcb/CVmFilePool.h"
#include "kernel/fcb/CVmPieceHashRegistry.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/fcb/VmFileIo.h"
#include "kernel/fcb/VmStorageNotify.h"

namespace FileSystem {

namespace {
std::mutex g_piece_cache_mutex;
CVmFilePieceCache* g_piece_cache = nullptr; // guarded by g_piece_cache_mutex

// Selects the chunk index, which live keys and live offsets carry in their low 32 bits.
constexpr uint64_t kLow32 = 0xFFFFFFFFu;
} // namespace

// Made on first use, and made anew after a release(). A reference taken earlier dangles once
// release() has run, so no thread may still be using the cache by then.
CVmFilePieceCache& CVmFilePieceCache::instance() {
  std::lock_guard<std::mutex> lock(g_piece_cache_mutex);
  if (g_piece_cache == nullptr) g_piece_cache = new CVmFilePieceCache();
  return *g_piece_cache;
}

void CVmFilePieceCache::release() {
  std::lock_guard<std::mutex> lock(g_piece_cache_mutex);
  delete g_piece_cache;
  g_piece_cache = nullptr;
}

// Types 0, 1 and 4 have their own map and any other value shares m_other. The piece limit,
// eviction and is_full() count m_media alone, so pieces of other types take none of the 100
// places.
std::map<VM::peer, CVmFilePieceCache::PieceMap>& CVmFilePieceCache::map_of(int32_t file_type) {
  switch (file_type) {
  case 0:
    return m_media;
  case 1:
    return m_torrent;
  case 4:
    return m_mp4_head;
  default:
    return m_other;
  }
}

// Uses find, not operator[], so that a lookup leaves no empty entry behind: make_room() recognises
// a new task by its missing entry in m_media. The pointer is good only while the caller holds the
// map lock, since remove_task() erases entries.
CVmFilePieceCache::PieceMap* CVmFilePieceCache::task_map(int32_t file_type, const VM::peer& hash) {
  auto& maps = map_of(file_type);
  auto it = maps.find(hash);
  return it == maps.end() ? nullptr : &it->second;
}

// Partly filled pieces count here, unlike in is_full(), which leaves out pending ones still being
// filled.
size_t CVmFilePieceCache::media_count_locked() const {
  size_t n = 0;
  for (const auto& [hash, pieces] : m_media)
    n += pieces.size();
  return n;
}

bool CVmFilePieceCache::is_live(const VM::peer& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  return m_live.count(hash) != 0;
}

int32_t CVmFilePieceCache::write_data(const VM::peer& hash, const char* source, uint64_t key,
                                      int32_t offset, int32_t length, int32_t file_type,
                                      bool downloaded, int32_t kind) {
  dump20("Write data to cache|infohash_id:%1%|piece idx:%2%|offset:%3%|len:%4%|", hex_of(hash), key,
         offset, length);
  if (source == nullptr) return -1;
  // The pool is asked for the length before the map lock is taken, so other cache users do not
  // wait on that call. The result fits int32_t: it is at most kPieceSize for media and the
  // caller's own length otherwise.
  const int64_t piece_len = piece_length(hash, key, offset, length, file_type);
  if (piece_len < 0) return -2;
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  return store_locked(hash, source, key, offset, length, static_cast<int32_t>(piece_len), file_type,
                      downloaded, kind, nullptr);
}

int32_t CVmFilePieceCache::load_data(const VM::peer& hash, uint64_t key, int32_t length,
                                     int32_t file_type, int32_t kind,
                                     const std::function<bool(char*)>& fill) {
  dump20("Load data to cache|infohash_id:%1%|piece idx:%2%|len:%3%|", hex_of(hash), key, length);
  const int64_t piece_len = piece_length(hash, key, 0, length, file_type);
  if (piece_len < 0) return -2;
  const auto len = static_cast<int32_t>(piece_len);
  // Read outside the lock, as a load into a buffer of its own was: the
  // pool thread's writes do not wait on the disk.
  auto loaded = std::make_unique<CVmFilePiece>(len, CVmFilePiece::kInFiles);
  // A refused load returns before the cache is touched, so nothing is evicted to make room for bad
  // bytes.
  if (loaded->load(length, len, fill) != 0) return 1;
  // The source pointer is taken before the call: an argument list's order
  // is the compiler's choice, and the by-value owner may be moved from first.
  const char* const source = loaded->data();
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  // When the key is already held but unfinished, the bytes are copied from `source` into that
  // piece. The loaded piece is handed over by value and lives through the call, so `source` stays
  // valid even when the piece itself is not kept.
  return store_locked(hash, source, key, 0, length, len, file_type, false, kind,
                      std::move(loaded));
}

int64_t CVmFilePieceCache::piece_length(const VM::peer& hash, uint64_t key, int32_t offset,
                                        int32_t length, int32_t file_type) {
  // Media pieces get their full length from the pool, so a sub-piece can arrive before the rest;
  // for other types the bytes given are the whole piece. A range that runs past the end because of
  // its offset is not caught here but by the piece's write().
  const int64_t piece_len =
      file_type != 0 ? length : CVmFilePool::instance().get_piece_length(hash, key);
  if (piece_len < 1 || offset < 0 || length > piece_len ||
      (file_type == 0 && piece_len > static_cast<int64_t>(kPieceSize)))
    return -2;
  return piece_len;
}

int32_t CVmFilePieceCache::store_locked(const VM::peer& hash, const char* source, uint64_t key,
                                        int32_t offset, int32_t length, int32_t len,
                                        int32_t file_type, bool downloaded, int32_t kind,
                                        std::unique_ptr<CVmFilePiece> loaded) {
  // A loaded piece takes the place create_piece's would (its room made the
  // same way).
  const auto make = [&]() -> std::unique_ptr<CVmFilePiece> {
    // `loaded` decides which way a new piece is made. Both ways go through make_room(), which may
    // evict, so make() is called only after the key was looked up and not found.
    if (!loaded) return create_piece(hash, source, key, offset, length, len, downloaded);
    if (!make_room(hash)) return nullptr;
    return std::move(loaded);
  };
  auto& maps = map_of(file_type);
  auto task = maps.find(hash);
  if (task != maps.end()) {
    auto it = task->second.find(key);
    if (it != task->second.end()) {
      CVmFilePiece& piece = *it->second;
      // A duplicate of a complete piece counts as success without writing. This also keeps the key
      // from being queued a second time by queue_for_flush().
      if (piece.is_finished()) return 0;
      if (piece.write(source, offset, length, len) != 0) return -3;
      // The piece was unfinished a moment ago, so this is the step at which it completes and
      // starts to count in is_full().
      if (piece.is_finished()) changed();
      queue_for_flush(hash, piece, key, downloaded);
      return 0;
    }
    auto piece = make();
    if (!piece) return -4;
    // Queueing the key before the piece is in the map works because flush() needs the map lock,
    // held here, to look the piece up.
    queue_for_flush(hash, *piece, key, downloaded);
    maps[hash].emplace(key, std::move(piece));
    changed();
    return 0;
  }
  // `kind` matters only when the task has no entry in this map yet; later calls for the same task
  // do not look at it.
  if (kind == kDataLive) m_live.insert(hash);
  auto piece = make();
  if (!piece) return -5;
  queue_for_flush(hash, *piece, key, downloaded);
  maps[hash].emplace(key, std::move(piece));
  changed();
  return 0;
}

// Answers nullptr both when there is no room and when write() rejects the range, so the caller's
// -4 and -5 cover both cases. Room is made first, so a rejected range may already have cost other
// pieces their place.
std::unique_ptr<CVmFilePiece> CVmFilePieceCache::create_piece(const VM::peer& hash,
                                                              const char* source, uint64_t key,
                                                              int32_t offset, int32_t length,
                                                              int32_t piece_len, bool downloaded) {
  dump20("Create piece |piece_idx=%1%|offset=%2%|len=%3%|piece_len=%4%|", key, offset, length,
         piece_len);
  if (!make_room(hash)) return nullptr;
  auto piece = std::make_unique<CVmFilePiece>(piece_len, downloaded ? CVmFilePiece::kPending
                                                                    : CVmFilePiece::kInFiles);
  if (piece->write(source, offset, length, piece_len) != 0) return nullptr;
  return piece;
}

// Only a finished piece with downloaded bytes is queued; pieces loaded from the files are there
// already. Callers hold the map lock, so the order is map lock, then pending lock.
void CVmFilePieceCache::queue_for_flush(const VM::peer& hash, const CVmFilePiece& piece,
                                        uint64_t key, bool downloaded) {
  if (!downloaded || !piece.is_finished()) return;
  std::lock_guard<std::recursive_mutex> lock(m_pending_mutex);
  m_pending[hash].push_back(key);
}

bool CVmFilePieceCache::make_room(const VM::peer& hash) {
  // A task without a media entry gets its first piece whatever the count, so a new task can start
  // in a full cache. The total may therefore rise above kMaxMediaPieces.
  if (m_media.count(hash) == 0) {
    log_id(313, "%1%", hex_of(hash));
    return true;
  }
  const size_t total = media_count_locked();
  if (total < kMaxMediaPieces) return true;
  dump20("|DynamicGetThreshold num_allow:%1%|total count:%2%|", kMaxMediaPieces, total);
  // At least five pieces go at once, so that the scans are not repeated for each new piece. With
  // 100 held, max(0, 5) asks for 5; with 108 held, it asks for 8.
  const size_t wanted = std::max<size_t>(total - kMaxMediaPieces, 5);
  // The asking task gives up its own old pieces first; other tasks are tried only for what is
  // still wanted. A single evicted piece is enough to succeed.
  size_t evicted = evict(hash, wanted);
  for (auto it = m_media.begin(); evicted < wanted && it != m_media.end();) {
    const VM::peer other = it->first;
    ++it; // evict() may erase pieces but never the task entry
    if (other != hash) evicted += evict(other, wanted - evicted);
  }
  if (evicted > 0) {
    dump20("|delete piece count:%1%", evicted);
    return true;
  }
  // Nothing clean can go: a piece still being filled goes (and is fetched
  // again). Without it a cache full of partial pieces took no more data,
  // and every task stalled at 0 B/s for good.
  if (evict_partial()) return true;
  log_id(314, "%1%|%2%|%3%", hex_of(hash), kMaxMediaPieces, total);
  return false;
}

// Each round scans the whole task for the piece visited longest ago, and on a tie the lowest key
// goes. Only kInFiles pieces qualify, because a pending one may be the only copy of its data.
// Returns how many went, which may be fewer than n. The caller holds the map lock.
size_t CVmFilePieceCache::evict(const VM::peer& hash, size_t n) {
  size_t done = 0;
  const int64_t now = now_ms();
  for (; done < n; ++done) {
    auto task = m_media.find(hash);
    if (task == m_media.end()) break;
    const PieceMap& pieces = task->second;
    auto oldest = pieces.end();
    for (auto it = pieces.begin(); it != pieces.end(); ++it) {
      const CVmFilePiece& p = *it->second;
      if (p.get_type() != CVmFilePiece::kInFiles || p.get_visitor_time() > now) continue;
      if (oldest == pieces.end() || p.get_visitor_time() < oldest->second->get_visitor_time())
        oldest = it;
    }
    if (oldest == pieces.end()) break;
    delete_piece(hash, oldest->first);
  }
  return done;
}

// Finished pending pieces are passed over because they are complete and wait only for the file
// thread. Live tasks are skipped, as the refetch notice that run() sends for a dropped piece is
// for on-demand tasks.
bool CVmFilePieceCache::evict_partial() {
  const VM::peer* owner = nullptr;
  uint64_t key = 0;
  int64_t oldest = 0;
  for (const auto& [hash, pieces] : m_media) {
    if (m_live.count(hash) != 0) continue;
    for (const auto& [k, p] : pieces) {
      if (p->is_finished() || p->get_type() != CVmFilePiece::kPending) continue;
      if (owner == nullptr || p->get_visitor_time() < oldest) {
        owner = &hash;
        key = k;
        oldest = p->get_visitor_time();
      }
    }
  }
  if (owner == nullptr) return false;
  const VM::peer hash = *owner;
  dump20("drop unfinished piece idx:%1%|ihi:%2%|", key, hex_of(hash));
  delete_piece(hash, key);
  // Only noted here, since the map lock is held; run() sends the notice after letting go of it.
  m_dropped.emplace_back(hash, key);
  return true;
}

// Works on m_media only, with the map lock held by the caller. The task entry stays even when its
// last piece goes, which the loop in make_room() relies on to keep its iterator valid.
void CVmFilePieceCache::delete_piece(const VM::peer& hash, uint64_t key) {
  dump20("delete piece idx:%1%|ihi:%2%|", key, hex_of(hash));
  auto task = m_media.find(hash);
  if (task == m_media.end()) return;
  std::lock_guard<std::recursive_mutex> lock(m_delete_mutex);
  auto it = task->second.find(key);
  if (it == task->second.end()) return;
  log_id(375, "%1%|%2%", key, hex_of(hash));
  task->second.erase(it);
  changed();
}

void CVmFilePieceCache::run() {
  VM::peer restore;
  bool have_restore = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_restore_mutex);
    if (!m_restore.empty()) {
      restore = m_restore.front();
      have_restore = true;
    }
  }
  // Called without the restore lock, so add_restore_task() need not wait for it. Only the front
  // task is worked on: it stays in front while restore_backups() answers true, and then remove()
  // takes out every entry equal to it, duplicates included.
  if (have_restore && !CVmFilePool::instance().restore_backups(restore)) {
    std::lock_guard<std::recursive_mutex> lock(m_restore_mutex);
    m_restore.remove(restore);
  }
  if (m_sweep_timer.elapsed_ms() > kSweepAgeMs) {
    sweep(kSweepAgeMs);
    m_sweep_timer.restart();
  }
  std::vector<std::pair<VM::peer, uint64_t>> dropped;
  {
    std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
    // Frees one place ahead of need for the playing task; evict() takes only a piece that is
    // already in the files.
    if (m_playing && media_count_locked() >= kMaxMediaPieces) evict(m_playing_hash, 1);
    dropped.swap(m_dropped);
  }
  // A piece dropped unfinished is fetched again from its first sub-piece:
  // its task still counts the sub-pieces it had as received.
  for (const auto& [hash, key] : dropped)
    notify_piece_stored(hash, key, kPieceRefetch, kDataVod);
  bool had_pending = false;
  {
    // The keys are spliced out under the lock and flushed after it is released, so writers can
    // queue more during the disk work. Keys queued meanwhile wait for the next run().
    std::lock_guard<std::recursive_mutex> lock(m_pending_mutex);
    had_pending = !m_pending.empty();
    for (auto& [hash, keys] : m_pending) {
      auto& work = m_flush_work[hash];
      work.splice(work.end(), keys);
    }
    m_pending.clear();
  }
  if (had_pending) flush();
}

void CVmFilePieceCache::flush() {
  // One buffer of a full piece is reused for all flushes, which is why flush() must stay on a
  // single thread.
  static std::vector<char> staging(kPieceSize); // file thread only
  for (auto& [hash, keys] : m_flush_work) {
    const bool live = is_live(hash);
    while (!keys.empty()) {
      const uint64_t key = keys.front();
      keys.pop_front();
      int32_t length = 0;
      {
        std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
        PieceMap* pieces = task_map(0, hash);
        auto it = pieces != nullptr ? pieces->find(key) : PieceMap::iterator();
        // The key may be stale: its piece can have been removed or reset since it was queued.
        // read() also fails when a sub-piece is absent, so an incomplete piece is never written
        // out.
        if (pieces == nullptr || it == pieces->end() ||
            it->second->read(staging.data(), 0, it->second->get_length()) != 0) {
          dump20("check piece read fail idx:%1%|ihi:%2%|", key, hex_of(hash));
          continue;
        }
        length = it->second->get_length();
      }
      bool passed = true;
      {
        CVmScopedElapsed probe(29, 200);
        // Only on-demand torrent downloads are checked against a piece hash; for the others
        // `passed` stays true and the piece goes straight to the files.
        if (!live && CVmFilePool::instance().is_torrent_download(hash))
          passed = CVmPieceHashRegistry::instance().check_piece(
              hash, static_cast<uint32_t>(key), staging.data(), static_cast<uint32_t>(length));
      }
      int32_t written = -1;
      if (!passed) {
        notify_piece_stored(hash, key, kPieceRefetch, kDataVod);
      } else {
        // Cleared first so that the kDiskFull test below sees an error from this write, not from
        // an earlier one.
        clear_last_write_error();
        written = write_to_files(hash, staging.data(), key, length);
        if (written == 0) {
          notify_piece_stored(hash, key, kPieceStored, live ? kDataLive : kDataVod);
        } else if (!live) {
          // Nothing is marked for a piece the files do not hold: the task
          // stops for storage, and the piece is fetched again once writes
          // go through.
          notify_storage_error(hash, last_write_error() == kDiskFull ? kTaskErrorDiskFull
                                                                     : kTaskErrorCreate);
        }
      }
      // The map lock was not held during the check and the write, so the piece may be gone by now.
      // The task and the key are looked up again instead of reusing the earlier pointer and
      // iterator.
      std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
      PieceMap* pieces = task_map(0, hash);
      if (pieces == nullptr) continue;
      auto it = pieces->find(key);
      if (it == pieces->end()) continue;
      changed();
      if (!passed) {
        // The failed piece keeps its place in the map but holds nothing, ready to be filled again
        // after the refetch notice.
        it->second->reset();
      } else if (written == 0) {
        it->second->set_type(CVmFilePiece::kInFiles);
        // Pieces of live tasks and of the playing task stay in memory for readers. Marked
        // kInFiles, they can be dropped later by evict() or sweep().
        if (!live && !(m_playing && m_playing_hash == hash)) delete_piece(hash, key);
      }
    }
  }
  m_flush_work.clear();
}

int32_t CVmFilePieceCache::write_to_files(const VM::peer& hash, const char* data, uint64_t key,
                                          int32_t length) {
  if (is_live(hash)) {
    dump20("file cache write to file|infohash_id:%1%|piece idx:%2%|", hex_of(hash), key);
    // A live key holds the piece number in its high half, while the pool takes the byte offset
    // within the chunk there. Shifting by 50 is 32 for the position plus 18 for the 262,144-byte
    // piece: key (2 << 32) | 7 becomes (524288 << 32) | 7.
    const uint64_t packed = ((key >> 32) << 50) | (key & kLow32);
    return CVmFilePool::instance().write(hash, data, packed, length);
  }
  CVmScopedElapsed probe(27, 200);
  return CVmFilePool::instance().write(hash, data, key * kPieceSize, length);
}

void CVmFilePieceCache::sweep(int64_t age_ms) {
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  if (m_media.empty()) return;
  const int64_t now = now_ms();
  // Bumped before the erasing starts, which is fine under the map lock: an is_full() that sees the
  // new generation must wait for this lock before it recounts.
  changed();
  for (auto& [hash, pieces] : m_media) {
    for (auto it = pieces.begin(); it != pieces.end();) {
      const CVmFilePiece& p = *it->second;
      // Unfinished and pending pieces stay whatever their age. Task entries stay too, even when
      // left empty.
      if (p.is_finished() && p.get_type() == CVmFilePiece::kInFiles &&
          now - p.get_visitor_time() > age_ms)
        it = pieces.erase(it);
      else
        ++it;
    }
  }
  std::lock_guard<std::recursive_mutex> del(m_delete_mutex);
  // The small-file pieces are dropped whatever their age, while MP4 heads are kept until
  // remove_task().
  m_torrent.clear();
  m_other.clear();
}

// Walks the pieces the range touches and copies from each in turn. For offset 300000 and length
// 300000, first is 1 and last is 2: 224288 bytes come from position 37856 of piece 1, and the
// other 75712 from the start of piece 2. On -1 the destination may already hold the bytes of
// earlier pieces.
int32_t CVmFilePieceCache::read_data(const VM::peer& hash, char* destination, uint64_t offset,
                                     int32_t length, int32_t file_type) {
  dump20("Read data from cache|infohash_id:%1%|offset:%2%|len:%3%|", hex_of(hash), offset, length);
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  PieceMap* pieces = task_map(file_type, hash);
  if (destination == nullptr || length <= 0 || pieces == nullptr) return -1;
  const bool live = file_type == 0 && m_live.count(hash) != 0;
  const uint64_t chunk = offset & kLow32;
  const uint64_t at = live ? offset >> 32 : offset;
  const uint64_t first = at >> kPieceShift;
  // The -1 makes `last` the piece of the final byte, so a read ending exactly on a piece boundary
  // does not ask for the next piece.
  const uint64_t last = (at + static_cast<uint64_t>(length) - 1) >> kPieceShift;
  int64_t in_piece = static_cast<int64_t>(at & kPieceMask);
  int64_t remaining = length;
  char* out = destination;
  dump20("get_begin_end_pieceidx_by_offset|offset:%1%|b_idx:%2%|e_idx:%3%", in_piece, first, last);
  for (uint64_t index = first; index <= last; ++index) {
    std::lock_guard<std::recursive_mutex> del(m_delete_mutex);
    // Live keys carry the piece number above the chunk index, so moving to the next piece changes
    // only the high half.
    const uint64_t key = live ? (index << 32) | chunk : index;
    auto it = pieces->find(key);
    if (it == pieces->end()) {
      dump20("Read data from cache piece not in cache |pieceidx:%1%|", index);
      return -1;
    }
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(kPieceSize) - in_piece, remaining);
    if (it->second->read(out, static_cast<int32_t>(in_piece), static_cast<int32_t>(n)) != 0) {
      dump20("Read data from cache read piece failed|");
      return -1;
    }
    remaining -= n;
    if (remaining == 0) break;
    out += n;
    in_piece = 0;
  }
  if (remaining != 0) {
    dump20("Read data from need_to_read != 0 |");
    return -1;
  }
  dump20("Read data from cache success|infohash_id:%1%|offset:%2%|len:%3%|", hex_of(hash), offset,
         length);
  return 0;
}

int32_t CVmFilePieceCache::read_data_for_seed(const VM::peer& hash, char* destination, uint64_t key,
                                              int64_t offset, int32_t length, int32_t file_type) {
  dump20("Read data from cache for seed|infohash_id:%1%|piece idx:%2%|offset:%3%|len:%4%|",
         hex_of(hash), key, offset, length);
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  if (destination == nullptr || offset < 0 || length <= 0) return -1;
  PieceMap* pieces = task_map(file_type, hash);
  if (pieces == nullptr) {
    dump20("Read data from cache hash not in cache|");
    return -1;
  }
  if (file_type == 0 && m_live.count(hash) != 0) {
    // For a live task the offset counts from the start of the chunk, so it is split into piece
    // number and position. Chunk 7 at offset 600000 becomes key (2 << 32) | 7 and offset 75712;
    // any high bits passed in `key` are replaced.
    key = ((static_cast<uint64_t>(offset) / kPieceSize) << 32) | (key & kLow32);
    offset %= static_cast<int64_t>(kPieceSize);
  }
  auto it = pieces->find(key);
  if (it == pieces->end()) {
    dump20("Read data from cache piece not in cache|piece_idx:%1%|", key);
    return -1;
  }
  // Tested before the cast, which would otherwise turn a large offset into a different, possibly
  // valid one. A range that runs past the piece is refused by read().
  if (offset > INT32_MAX ||
      it->second->read(destination, static_cast<int32_t>(offset), length) != 0) {
    dump20("Read data from cache read data failed|");
    return -1;
  }
  dump20("Read data from cache for seed success|infohash_id:%1%|piece idx:%2%|offset:%3%|len:%4%|",
         hex_of(hash), key, offset, length);
  return 0;
}

// True for a partly filled piece as well, so a read may still fail afterwards.
bool CVmFilePieceCache::has_piece(const VM::peer& hash, uint64_t key, int32_t file_type) {
  dump20("Determine piece in cache|infohash_id:%1%|piece idx:%2%|", hex_of(hash), key);
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  PieceMap* pieces = task_map(file_type, hash);
  return pieces != nullptr && pieces->count(key) != 0;
}

bool CVmFilePieceCache::holds_piece(const VM::peer& hash, uint64_t key, int32_t file_type) {
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  PieceMap* pieces = task_map(file_type, hash);
  return pieces != nullptr && pieces->count(key) != 0;
}

// Returns the sub-pieces present and adds those looked at to `total`, which is not cleared first.
// Pieces that are not held add to neither, so `total` does not cover the whole range when some are
// missing.
int32_t CVmFilePieceCache::count_subpieces(const VM::peer& hash, uint64_t offset, int32_t length,
                                           int32_t& total) {
  if (length <= 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  PieceMap* pieces = task_map(0, hash);
  if (pieces == nullptr) return 0;
  const bool live = m_live.count(hash) != 0;
  const uint64_t chunk = offset & kLow32;
  const uint64_t at = live ? offset >> 32 : offset;
  const uint64_t first = at >> kPieceShift;
  const uint64_t last = (at + static_cast<uint64_t>(length) - 1) >> kPieceShift;
  int64_t in_piece = static_cast<int64_t>(at & kPieceMask);
  int64_t remaining = length;
  int32_t present = 0;
  for (uint64_t index = first; index <= last && remaining > 0; ++index) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(kPieceSize) - in_piece, remaining);
    auto it = pieces->find(live ? (index << 32) | chunk : index);
    if (it != pieces->end()) {
      // A short last piece counts only the sub-pieces it has.
      const int64_t inside = std::min<int64_t>(n, it->second->get_length() - in_piece);
      if (inside > 0)
        present += it->second->count_present(static_cast<int32_t>(in_piece),
                                             static_cast<int32_t>(inside), total);
    }
    remaining -= n;
    in_piece = 0;
  }
  return present;
}

bool CVmFilePieceCache::is_full() {
  // The stored value pairs an answer with the generation it was counted for: generation 5 and full
  // gives 11, and 11 >> 1 is 5 again. The initial UINT64_MAX does not match generation 0, so the
  // first call counts.
  const uint64_t seen = m_full_state.load(std::memory_order_acquire);
  if ((seen >> 1) == m_generation.load(std::memory_order_acquire)) return (seen & 1) != 0;
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  // Read again under the lock, where changed() is called, so the generation stored belongs exactly
  // to the pieces counted below.
  const uint64_t generation = m_generation.load(std::memory_order_acquire);
  size_t held = 0;
  for (const auto& [hash, pieces] : m_media)
    for (const auto& [key, piece] : pieces)
      if (piece->is_finished() || piece->get_type() == CVmFilePiece::kInFiles) ++held;
  const bool full = held >= kMaxMediaPieces;
  m_full_state.store((generation << 1) | (full ? 1u : 0u), std::memory_order_release);
  return full;
}

void CVmFilePieceCache::set_playing_hash(const VM::peer& hash, bool playing) {
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  if (playing) {
    m_playing_hash = hash;
    m_playing = true;
  } else if (m_playing_hash == hash) {
    m_playing = false;
  }
}

// Takes over another holder's pieces without asking for room, so the total may pass the limit. If
// a key is already held, the cache's own piece stays and the incoming one is dropped. `pieces` is
// empty afterwards.
void CVmFilePieceCache::take_pieces(const VM::peer& hash, PieceMap& pieces) {
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  PieceMap& mine = m_media[hash];
  for (auto& [key, piece] : pieces) {
    if (!piece) continue;
    // Marked pending so that evict() and sweep() leave the piece alone until flush() has written
    // it.
    piece->set_type(CVmFilePiece::kPending);
    auto [it, inserted] = mine.emplace(key, std::move(piece));
    if (inserted) queue_for_flush(hash, *it->second, key, true);
  }
  pieces.clear();
  changed();
}

// Keys of the task that are still queued for flushing are left where they are; flush() finds no
// piece for them and moves on.
void CVmFilePieceCache::remove_task(const VM::peer& hash) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
    std::lock_guard<std::recursive_mutex> del(m_delete_mutex);
    m_media.erase(hash);
    changed();
  }
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  std::lock_guard<std::recursive_mutex> del(m_delete_mutex);
  m_torrent.erase(hash);
  m_other.erase(hash);
  m_mp4_head.erase(hash);
}

void CVmFilePieceCache::add_restore_task(const VM::peer& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_restore_mutex);
  m_restore.push_back(hash);
}

size_t CVmFilePieceCache::media_piece_count() {
  std::lock_guard<std::recursive_mutex> lock(m_map_mutex);
  return media_count_locked();
}

// Counts keys waiting for the next run(), not those already moved to m_flush_work.
size_t CVmFilePieceCache::pending_count() {
  std::lock_guard<std::recursive_mutex> lock(m_pending_mutex);
  size_t n = 0;
  for (const auto& [hash, keys] : m_pending)
    n += keys.size();
  return n;
}

} // namespace FileSystem
