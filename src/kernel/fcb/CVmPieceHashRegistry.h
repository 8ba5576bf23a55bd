#pragma once
// CVmPieceHashRegistry: each task's SHA-1 piece hashes (from its metafile),
// and the check of a piece against them. Filled by file queues and cycle
// caches when they take a metafile; emptied when they go. Thread-safe.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/common/VmPeer.h"

namespace FileSystem {

class CVmPieceHashRegistry {
public:
  static CVmPieceHashRegistry& instance();

  // Takes the hashes (moved from `hashes`) and returns 0; -1 when the list is
  // empty or the task is registered already (then `hashes` stays as it was).
  int32_t add(const VM::peer& task, std::vector<VM::peer>& hashes);
  // True when the SHA-1 of `length` bytes of `data` equals piece `piece_idx`'s
  // registered hash; false without data, registration or such a piece.
  bool check_piece(const VM::peer& task, uint32_t piece_idx, const void* data,
                   uint32_t length) const;
  bool has(const VM::peer& task) const;
  // True when the task has a registered hash for piece `piece_idx`.
  bool has_piece(const VM::peer& task, uint32_t piece_idx) const;
  // Pieces hashed by check_piece so far (tests).
  uint64_t checks_made() const { return m_checks.load(std::memory_order_relaxed); }
  void remove(const VM::peer& task);

private:
  mutable std::atomic<uint64_t> m_checks{0};
  mutable std::mutex m_mutex;
  std::map<VM::peer, std::vector<VM::peer>> m_hashes;  // guarded by m_mutex
};

} // namespace FileSystem
