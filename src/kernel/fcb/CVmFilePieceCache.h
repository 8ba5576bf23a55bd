#pragma once
// CVmFilePieceCache: the process-wide memory store of 256 KiB pieces. Every
// downloaded piece passes through it: writers fill sub-pieces; a piece that
// becomes complete with downloaded data is queued, checked against its
// piece hash and written into the task's files by the file thread's run(),
// then dropped (kept while its task is live or playing). It also holds
// pieces loaded from the files for peers, and parts of small files.
//
// Keys: on-demand the piece index; live the chunk index in the low 32 bits
// and the piece number in the high 32 bits; small files the part number
// (MP4 heads: part << 32 | record). At most 100 media pieces before old
// pieces that are already in the files are evicted; when none is, the
// on-demand piece being filled that was touched longest ago goes and its
// task is told to fetch it again. The cache counts as full (downloads wait)
// only while 100 pieces that are not being filled hold it: pieces being
// filled are finished by more downloads, so waiting on them would never end.
//
// Threads: writers and readers on any thread; run() only on the file
// thread. Lock order: map lock, then pending or delete lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"
#include "kernel/fcb/CVmFilePiece.h"

namespace FileSystem {

class CVmFilePieceCache {
public:
  using PieceMap = std::map<uint64_t, std::unique_ptr<CVmFilePiece>>;

  static constexpr size_t kMaxMediaPieces = 100;
  static constexpr int64_t kSweepAgeMs = 30000;

  static CVmFilePieceCache& instance();
  static void release();

  // 0 stored (or already complete); -1 null source; -2 bad length/offset;
  // -3 write into an existing piece failed; -4/-5 no room for a new piece.
  int32_t write_data(const VM::peer& hash, const char* source, uint64_t key, int32_t offset,
                     int32_t length, int32_t file_type, bool downloaded, int32_t kind);
  // A whole piece loaded from the task's files for peers: `fill(buffer)`
  // reads its `length` bytes into the cache's own buffer and answers whether
  // they are good. Same outcome as write_data(hash, bytes, key, 0, length,
  // file_type, false, kind), without copying the bytes through a load
  // buffer; 1 when `fill` refused them (nothing is stored).
  int32_t load_data(const VM::peer& hash, uint64_t key, int32_t length, int32_t file_type,
                    int32_t kind, const std::function<bool(char*)>& fill);
  // Player read at a task offset (live: chunk | offset-in-chunk << 32); may
  // span pieces; 0 or -1.
  int32_t read_data(const VM::peer& hash, char* destination, uint64_t offset, int32_t length,
                    int32_t file_type);
  // Peer read inside one piece; 0 or -1.
  int32_t read_data_for_seed(const VM::peer& hash, char* destination, uint64_t key, int64_t offset,
                             int32_t length, int32_t file_type);
  bool has_piece(const VM::peer& hash, uint64_t key, int32_t file_type);
  // has_piece without its dump line (asked once a peer's request). A look
  // only: the piece's place in the eviction order does not change.
  bool holds_piece(const VM::peer& hash, uint64_t key, int32_t file_type);
  int32_t count_subpieces(const VM::peer& hash, uint64_t offset, int32_t length, int32_t& total);
  bool is_full();
  void set_playing_hash(const VM::peer& hash, bool playing);
  void take_pieces(const VM::peer& hash, PieceMap& pieces);
  void remove_task(const VM::peer& hash);
  void add_restore_task(const VM::peer& hash);
  // The file thread's periodic step: one restore pass, the 30 s sweep, the
  // flush of completed pieces.
  void run();

  // Observation for tests and tools.
  size_t media_piece_count();
  size_t pending_count();

private:
  CVmFilePieceCache() = default;

  PieceMap* task_map(int32_t file_type, const VM::peer& hash);
  std::map<VM::peer, PieceMap>& map_of(int32_t file_type);
  std::unique_ptr<CVmFilePiece> create_piece(const VM::peer& hash, const char* source, uint64_t key,
                                             int32_t offset, int32_t length, int32_t piece_len,
                                             bool downloaded);
  void queue_for_flush(const VM::peer& hash, const CVmFilePiece& piece, uint64_t key,
                       bool downloaded);
  // write_data's checks of the piece's length: the length, or -2.
  int64_t piece_length(const VM::peer& hash, uint64_t key, int32_t offset, int32_t length,
                       int32_t file_type);
  // write_data and load_data under the map lock: the bytes go into the
  // piece held for `key`, else a new piece holds them: `loaded` (which holds
  // them already) or one made by create_piece.
  int32_t store_locked(const VM::peer& hash, const char* source, uint64_t key, int32_t offset,
                       int32_t length, int32_t piece_len, int32_t file_type, bool downloaded,
                       int32_t kind, std::unique_ptr<CVmFilePiece> loaded);
  bool make_room(const VM::peer& hash);
  size_t evict(const VM::peer& hash, size_t n);
  // Drops the on-demand piece being filled that was touched longest ago,
  // queueing its refetch notice for run(); false when there is none.
  bool evict_partial();
  void delete_piece(const VM::peer& hash, uint64_t key);
  void sweep(int64_t age_ms);
  void flush();
  int32_t write_to_files(const VM::peer& hash, const char* data, uint64_t key, int32_t length);
  bool is_live(const VM::peer& hash);
  size_t media_count_locked() const;
  // A piece came or went, finished, or changed storage state: what
  // is_full() counted may have changed.
  // Under m_map_mutex.
  void changed() { m_generation.fetch_add(1, std::memory_order_acq_rel); }

  std::recursive_mutex m_map_mutex;
  std::map<VM::peer, PieceMap> m_media;    // guarded by m_map_mutex
  std::map<VM::peer, PieceMap> m_torrent;  // guarded by m_map_mutex
  std::map<VM::peer, PieceMap> m_other;    // guarded by m_map_mutex
  std::map<VM::peer, PieceMap> m_mp4_head; // guarded by m_map_mutex
  std::set<VM::peer> m_live;               // guarded by m_map_mutex
  // is_full() is asked by every peer at every step; it counts again only
  // after a change, and reads an unchanged answer without the lock. Changed
  // under m_map_mutex.
  std::atomic<uint64_t> m_generation{0};
  std::atomic<uint64_t> m_full_state{UINT64_MAX}; // (generation << 1) | full

  // Pieces dropped unfinished, announced by run() outside the map lock.
  std::vector<std::pair<VM::peer, uint64_t>> m_dropped; // guarded by m_map_mutex
  std::map<VM::peer, std::list<uint64_t>> m_flush_work; // file thread only
  std::recursive_mutex m_pending_mutex;
  std::map<VM::peer, std::list<uint64_t>> m_pending; // guarded by m_pending_mutex
  std::recursive_mutex m_delete_mutex;
  VM::timer m_sweep_timer;
  bool m_playing = false;  // guarded by m_map_mutex
  VM::peer m_playing_hash; // guarded by m_map_mutex
  std::recursive_mutex m_restore_mutex;
  std::list<VM::peer> m_restore; // guarded by m_restore_mutex
};

} // namespace FileSystem
