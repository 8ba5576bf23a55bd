#pragma once
// VM::spare_store: a bounded store of spent items (buffers, records) kept
// for reuse, so that a busy path takes a warm block instead of allocating
// one on one thread and freeing it on another. Any thread may take and
// keep; one lock, held for a move. An item offered while the store is full
// stays with the caller, who frees it.

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace VM {

template <typename T> class spare_store {
public:
  explicit spare_store(size_t bound) : m_bound(bound) {}

  // The item kept last, or none.
  std::optional<T> take() {
    std::lock_guard lock(m_mutex);
    if (m_items.empty()) return std::nullopt;
    std::optional<T> item(std::move(m_items.back()));
    m_items.pop_back();
    return item;
  }
  // Moves `item` into the store; false (and `item` untouched) when full.
  bool keep(T& item) {
    std::lock_guard lock(m_mutex);
    if (m_items.size() >= m_bound) return false;
    m_items.push_back(std::move(item));
    return true;
  }
  size_t size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
  }

private:
  const size_t m_bound;
  mutable std::mutex m_mutex;
  std::vector<T> m_items;
};

} // namespace VM
