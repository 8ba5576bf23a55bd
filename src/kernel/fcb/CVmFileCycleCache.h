#pragma once
// Cycle caches: a per-task window of 256 KiB pieces kept only in memory for
// tasks played without being stored (on-demand play from the network, the
// next-episode preload, live channels). When the window is full the piece
// farthest from the play position is recycled for the new one. The
// on-demand cache also paces the download through the task container's
// cycle rate and checks complete pieces against the piece hashes.
//
// Keys: on-demand the piece index; live the chunk index in the low 32 bits
// and the piece number in the high 32 bits (ordered by chunk, then piece).
// Used under the manager's lock (CVmFileCycleCacheManager).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"
#include "kernel/fcb/CVmFilePiece.h"

namespace FileSystem {

class CVmFileCycleCache {
public:
  using PieceMap = std::map<uint64_t, std::unique_ptr<CVmFilePiece>>;
  static constexpr uint64_t kMinWindowBytes = 31457280;  // 30 MiB, 120 pieces

  explicit CVmFileCycleCache(int32_t task_type) : m_task_type(task_type) {}
  virtual ~CVmFileCycleCache() = default;
  CVmFileCycleCache(const CVmFileCycleCache&) = delete;
  CVmFileCycleCache& operator=(const CVmFileCycleCache&) = delete;

  // 0, or -1 for a memory size below 30 MiB (the window stays 0).
  int32_t start_cycle_cache(const VM::peer& hash, const std::wstring& dir, uint64_t mem_size,
                            bool preload);
  void stop_cycle_cache();
  void clear_media_cache();
  // 0; -1 bad arguments or a key behind the player; -2 no piece (window
  // full and recycling refused); -3 no piece length.
  int32_t write_file_cache(const char* source, uint64_t key, int32_t offset, int32_t length);
  void set_total_size(uint64_t size);
  void take_media_cache(PieceMap& out);
  int32_t set_torrent(const char* bytes, int32_t length);
  void set_play_position(uint64_t key) { m_play_position = key; }
  bool is_preload() const { return m_preload; }
  int32_t get_task_type() const { return m_task_type; }
  uint32_t window() const { return m_window; }
  size_t piece_count() const { return m_pieces.size(); }
  bool has_key(uint64_t key) const { return m_pieces.count(key) != 0; }

  virtual void set_cache_value(uint32_t index, uint64_t value) = 0;
  virtual int32_t read(char* destination, uint64_t position, int32_t length) = 0;
  virtual uint64_t get_cache_value(uint32_t index) const = 0;
  virtual int32_t check_piece(uint64_t key) = 0;
  virtual int64_t get_piece_length(uint64_t key) const = 0;
  virtual uint64_t first_missing_position() const = 0;
  // Whether `first` lies after `second` in the cache's key order.
  virtual bool compare_piece_idx_if_first_big(uint64_t first, uint64_t second) const = 0;

  // What reads decided about the task's download rate. The cache does not
  // tell the task container itself: reads run under the cache manager's
  // lock, and the task container's lock is taken before it elsewhere (a
  // task removed asks whether it has a cache). The manager tells it once
  // its own lock is released.
  enum class RateNote { kReset, kLimitByTaskRate, kLimitByGivenRate };
  std::vector<RateNote> take_rate_notes() { return std::exchange(m_rate_notes, {}); }

protected:
  void note_position(uint64_t key);
  CVmFilePiece* get_piece_mem(uint64_t key);
  virtual CVmFilePiece* update_cycle_cache(uint64_t key) = 0;
  // Recycles the piece at `at` for `key`; null when `at` is not cached.
  CVmFilePiece* recycle(uint64_t at, uint64_t key, int32_t kind);

  bool m_started = false;
  bool m_torrent_set = false;
  bool m_preload = false;
  uint32_t m_window = 0;
  const int32_t m_task_type;
  uint64_t m_play_position = 0;
  uint64_t m_begin = UINT64_MAX;
  uint64_t m_end = 0;
  std::recursive_mutex m_mutex;
  PieceMap m_pieces;
  VM::peer m_hash;
  std::vector<RateNote> m_rate_notes;
};

class CVmFileCycleCacheVOD : public CVmFileCycleCache {
public:
  CVmFileCycleCacheVOD() : CVmFileCycleCache(1) {}
  void set_cache_value(uint32_t, uint64_t value) override { m_file_length = value; }
  int32_t read(char* destination, uint64_t position, int32_t length) override;
  uint64_t get_cache_value(uint32_t) const override { return m_file_length; }
  int32_t check_piece(uint64_t key) override;
  int64_t get_piece_length(uint64_t key) const override;
  uint64_t first_missing_position() const override;
  bool compare_piece_idx_if_first_big(uint64_t first, uint64_t second) const override {
    return first > second;
  }
  // Percentage of the window filled ahead of the player, re-evaluated at
  // most every 5 s; notes that the task container is to lift or apply a
  // rate limit (take_rate_notes).
  void limit_download_rate();

protected:
  CVmFilePiece* update_cycle_cache(uint64_t key) override;

private:
  uint64_t m_file_length = 0;
  VM::timer m_rate_timer;
};

class CVmFileCycleCacheLive : public CVmFileCycleCache {
public:
  CVmFileCycleCacheLive() : CVmFileCycleCache(2) {}
  void set_cache_value(uint32_t index, uint64_t value) override;
  int32_t read(char* destination, uint64_t position, int32_t length) override;
  uint64_t get_cache_value(uint32_t index) const override;
  int32_t check_piece(uint64_t) override { return 0; }
  int64_t get_piece_length(uint64_t key) const override;
  uint64_t first_missing_position() const override;
  bool compare_piece_idx_if_first_big(uint64_t first, uint64_t second) const override;
  // The live neighbours of a position; the position itself when its chunk
  // size is unknown or there is none within the window.
  uint64_t next_position(uint64_t key) const;
  uint64_t prev_position(uint64_t key) const;

protected:
  CVmFilePiece* update_cycle_cache(uint64_t key) override;

private:
  std::map<uint32_t, uint32_t> m_chunk_sizes;
};

} // namespace FileSystem
