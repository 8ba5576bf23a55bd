#pragma once
// CVmFileCycleCacheManager: owns every cycle cache, keyed by task hash. At
// most one preloading cache and one other cache exist at a time. Start,
// stop, write and read take the manager's lock; any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/fcb/CVmFileCycleCache.h"

namespace FileSystem {

class CVmFileCycleCacheManager {
public:
  static CVmFileCycleCacheManager& instance();
  static void release();

  // task_type 1 on-demand, 2 live; 0, or -1 (memory below 30 MiB: the cache
  // exists and refuses every write; unknown type: nothing made).
  int32_t start_cycle_cache(const VM::peer& hash, const std::wstring& dir, uint64_t mem_size,
                            int32_t task_type, bool preload);
  int32_t stop_cycle_cache(const VM::peer& hash);
  bool has_cache(const VM::peer& hash);
  // 0, whether or not the task has a cycle cache to take the value.
  int32_t set_cache_value(const VM::peer& hash, uint32_t index, uint64_t value);
  uint64_t get_cache_value(const VM::peer& hash, uint32_t index);
  int32_t get_task_type(const VM::peer& hash);
  int32_t set_torrent(const VM::peer& hash, const char* bytes, int32_t length);
  void set_play_position(const VM::peer& hash, uint64_t key);
  void set_total_size(const VM::peer& hash, uint64_t size);
  void take_media_cache(const VM::peer& hash, CVmFileCycleCache::PieceMap& out);
  int32_t write(const VM::peer& hash, const char* source, uint64_t key, int32_t offset,
                int32_t length);
  int32_t read(const VM::peer& hash, char* destination, uint64_t position, int32_t length);
  // Runs fn(cache) under the lock; `neutral` without a cache (tests, tools).
  template <class R, class Fn>
  R with_cache(const VM::peer& hash, R neutral, Fn&& fn) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_caches.find(hash);
    return it == m_caches.end() ? neutral : fn(*it->second);
  }

private:
  CVmFileCycleCacheManager() = default;

  std::recursive_mutex m_mutex;
  std::map<VM::peer, std::unique_ptr<CVmFileCycleCache>> m_caches;  // guarded by m_mutex
};

} // namespace FileSystem
