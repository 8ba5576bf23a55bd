/*
 * Holds the expected SHA-1 hashes of each task's pieces in one shared map and compares piece data
 * with them. A task is registered once through add, queried by check_piece and forgotten by
 * remove. The mutex covers the map only, so threads checking pieces do not wait for each other's
 * hashing.
 */
#include "kernel/fcb/CVmPieceHashRegistry.h"

#include "kernel/common/CVmSha1Engine.h"

namespace FileSystem {

CVmPieceHashRegistry& CVmPieceHashRegistry::instance() {
  static CVmPieceHashRegistry registry;
  return registry;
}

int32_t CVmPieceHashRegistry::add(const VM::peer& task, std::vector<VM::peer>& hashes) {
  if (hashes.empty()) return -1;
  std::lock_guard<std::mutex> lock(m_mutex);
  // The first registration wins; replacing a list takes a remove before the add.
  if (m_hashes.count(task) != 0) return -1;
  m_hashes.emplace(task, std::move(hashes));
  hashes.clear();
  return 0;
}

bool CVmPieceHashRegistry::check_piece(const VM::peer& task, uint32_t piece_idx, const void* data,
                                       uint32_t length) const {
  if (data == nullptr) return false;
  VM::peer expected;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_hashes.find(task);
    if (it == m_hashes.end() || piece_idx >= it->second.size()) return false;
    // Copied out because the list may be erased by remove once the lock is released.
    expected = it->second[piece_idx];
  }
  // Counts only calls that found a hash to compare with. Relaxed order is enough, as no other data
  // depends on the counter.
  m_checks.fetch_add(1, std::memory_order_relaxed);
  CVmSha1Engine sha1;
  sha1.update(data, length);
  VM::peer actual;
  sha1.digest_to(actual.data(), VM::peer::kSize);
  return actual == expected;
}

bool CVmPieceHashRegistry::has(const VM::peer& task) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hashes.count(task) != 0;
}

bool CVmPieceHashRegistry::has_piece(const VM::peer& task, uint32_t piece_idx) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_hashes.find(task);
  return it != m_hashes.end() && piece_idx < it->second.size();
}

void CVmPieceHashRegistry::remove(const VM::peer& task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hashes.erase(task);
}

} // namespace FileSystem
