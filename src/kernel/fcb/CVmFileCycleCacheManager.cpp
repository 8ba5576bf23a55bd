/*
 * Holds the process-wide set of cycle caches and routes each call by task hash to the right one. A
 * start first drops caches of the same preload kind, then adds its own; the other calls look the
 * cache up under the manager's lock and give a neutral result when the hash has none. Writes and
 * reads also carry rate notes out of the cache and pass them on once that lock is released.
 */
#include "kernel/fcb/CVmFileCycleCacheManager.h"

#include "kernel/fcb/CVmPieceHashRegistry.h"
#include "kernel/fcb/VmStorageNotify.h"

namespace FileSystem {

namespace {
std::mutex g_cycle_caches_mutex;
CVmFileCycleCacheManager* g_cycle_caches = nullptr;  // guarded by g_cycle_caches_mutex
} // namespace

// The mutex covers only the lookup and creation, not later use of the reference. References taken
// before release() dangle after it, and the next call here makes a new, empty manager.
CVmFileCycleCacheManager& CVmFileCycleCacheManager::instance() {
  std::lock_guard<std::mutex> lock(g_cycle_caches_mutex);
  if (g_cycle_caches == nullptr) g_cycle_caches = new CVmFileCycleCacheManager();
  return *g_cycle_caches;
}

void CVmFileCycleCacheManager::release() {
  std::lock_guard<std::mutex> lock(g_cycle_caches_mutex);
  delete g_cycle_caches;
  g_cycle_caches = nullptr;
}

int32_t CVmFileCycleCacheManager::start_cycle_cache(const VM::peer& hash, const std::wstring& dir,
                                                    uint64_t mem_size, int32_t task_type,
                                                    bool preload) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The sweep compares the flag each cache has now, not the one it was started with. The same hash
  // is swept too, so restarting a task with the same flag begins with an empty cache.
  for (auto it = m_caches.begin(); it != m_caches.end();) {
    if (it->second->is_preload() == preload) {
      it->second->stop_cycle_cache();
      // The registry entry must go before the erase, which destroys the key that it->first refers
      // to.
      CVmPieceHashRegistry::instance().remove(it->first);
      it = m_caches.erase(it);
    } else {
      ++it;
    }
  }
  // A cache for this hash that survived the sweep has the opposite flag; it is kept as it is, and
  // mem_size is not applied.
  if (m_caches.count(hash) != 0) return 0;
  std::unique_ptr<CVmFileCycleCache> cache;
  if (task_type == 1)
    cache = std::make_unique<CVmFileCycleCacheVOD>();
  else if (task_type == 2)
    cache = std::make_unique<CVmFileCycleCacheLive>();
  else
    return -1;
  const int32_t rc = cache->start_cycle_cache(hash, dir, mem_size, task_type == 2 ? false : preload);
  // Stored even when rc is -1, for example with 31457279 bytes, so has_cache() is then true
  // although the window is 0.
  m_caches.emplace(hash, std::move(cache));
  return rc;
}

int32_t CVmFileCycleCacheManager::stop_cycle_cache(const VM::peer& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_caches.find(hash);
  if (it != m_caches.end()) {
    it->second->stop_cycle_cache();
    m_caches.erase(it);
  }
  return 0;
}

bool CVmFileCycleCacheManager::has_cache(const VM::peer& hash) {
  return with_cache(hash, false, [](CVmFileCycleCache&) { return true; });
}

int32_t CVmFileCycleCacheManager::set_cache_value(const VM::peer& hash, uint32_t index,
                                                  uint64_t value) {
  return with_cache(hash, 0, [&](CVmFileCycleCache& c) {
    c.set_cache_value(index, value);
    return 0;
  });
}

uint64_t CVmFileCycleCacheManager::get_cache_value(const VM::peer& hash, uint32_t index) {
  // The neutral value sets the return type: a plain 0 would make it int and cut off large values.
  return with_cache(hash, uint64_t{0}, [&](CVmFileCycleCache& c) { return c.get_cache_value(index); });
}

int32_t CVmFileCycleCacheManager::get_task_type(const VM::peer& hash) {
  return with_cache(hash, 0, [](CVmFileCycleCache& c) { return c.get_task_type(); });
}

int32_t CVmFileCycleCacheManager::set_torrent(const VM::peer& hash, const char* bytes,
                                              int32_t length) {
  return with_cache(hash, -1, [&](CVmFileCycleCache& c) { return c.set_torrent(bytes, length); });
}

void CVmFileCycleCacheManager::set_play_position(const VM::peer& hash, uint64_t key) {
  // The 0 is a dummy, since with_cache must return a value.
  with_cache(hash, 0, [&](CVmFileCycleCache& c) {
    c.set_play_position(key);
    return 0;
  });
}

void CVmFileCycleCacheManager::set_total_size(const VM::peer& hash, uint64_t size) {
  with_cache(hash, 0, [&](CVmFileCycleCache& c) {
    c.set_total_size(size);
    return 0;
  });
}

void CVmFileCycleCacheManager::take_media_cache(const VM::peer& hash,
                                                CVmFileCycleCache::PieceMap& out) {
  with_cache(hash, 0, [&](CVmFileCycleCache& c) {
    c.take_media_cache(out);
    return 0;
  });
}

namespace {

// The task container is told without the manager's lock held: it takes its
// own lock before the manager's (a task removed asks whether it has a
// cache), so telling it under the manager's lock could deadlock the two.
void deliver_rate_notes(const VM::peer& hash,
                        const std::vector<CVmFileCycleCache::RateNote>& notes) {
  for (const auto note : notes) {
    switch (note) {
    case CVmFileCycleCache::RateNote::kReset: notify_cycle_rate_reset(hash); break;
    case CVmFileCycleCache::RateNote::kLimitByTaskRate: notify_cycle_rate_limit(hash, true); break;
    case CVmFileCycleCache::RateNote::kLimitByGivenRate: notify_cycle_rate_limit(hash, false); break;
    }
  }
}

} // namespace

// A finished piece's check may decide on the rate: the decision takes effect
// now, not at the player's next read (a preload cache is never read).
int32_t CVmFileCycleCacheManager::write(const VM::peer& hash, const char* source, uint64_t key,
                                        int32_t offset, int32_t length) {
  std::vector<CVmFileCycleCache::RateNote> notes;
  const int32_t result = with_cache(hash, -1, [&](CVmFileCycleCache& c) {
    const int32_t written = c.write_file_cache(source, key, offset, length);
    // Taken under the same lock as the write; taking empties the cache's list, so a note is
    // delivered once. The lock is recursive, so calling this from inside a with_cache callback
    // would still hold it during delivery.
    notes = c.take_rate_notes();
    return written;
  });
  deliver_rate_notes(hash, notes);
  return result;
}

int32_t CVmFileCycleCacheManager::read(const VM::peer& hash, char* destination, uint64_t position,
                                       int32_t length) {
  std::vector<CVmFileCycleCache::RateNote> notes;
  const int32_t result = with_cache(hash, -1, [&](CVmFileCycleCache& c) {
    const int32_t read = c.read(destination, position, length);
    notes = c.take_rate_notes();
    return read;
  });
  // Notes go out whatever the read returned, so a failed read can still change the rate.
  deliver_rate_notes(hash, notes);
  return result;
}

} // namespace FileSystem
