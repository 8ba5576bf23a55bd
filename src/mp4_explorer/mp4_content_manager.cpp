/*
 * Caches parsed files in a map and hands them out as shared pointers, so a record dropped by a
 * sweep lives on while a caller still holds it. Lookups and inserts stamp the last use that the
 * sweep compares with its own time.
 */
#include "mp4_explorer/mp4_content_manager.h"

#include "mp4_explorer/ktimeval.h"

mp4_content_manager::mp4_content_manager() : m_last_full_sweep(vmk::ktimeval::now().sec()) {}

std::shared_ptr<mp4_content_t> mp4_content_manager::find(const std::string& key) {
  vmk::kshared_lock<vmk::linuxns::krwlock> guard(m_lock);
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return nullptr;
  // Several lookups may store here at once under the shared lock; that works because last_use is
  // atomic.
  it->second->last_use.store(vmk::ktimeval::now().sec());
  return it->second;
}

void mp4_content_manager::insert(const std::shared_ptr<mp4_content_t>& record) {
  if (!record) return;
  vmk::kunique_lock<vmk::linuxns::krwlock> guard(m_lock);
  record->last_use.store(vmk::ktimeval::now().sec());
  m_entries.emplace(record->key(), record);
}

void mp4_content_manager::expire_contents(int64_t now) {
  vmk::kunique_lock<vmk::linuxns::krwlock> guard(m_lock);
  const bool full_due = now - m_last_full_sweep > static_cast<int64_t>(m_full_sweep_s);
  if (m_entries.size() <= m_max_entries && !full_due) return;
  if (full_due) m_last_full_sweep = now;
  uint64_t kept = 0;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    // With an idle limit of 60, a record last used at 100 survives a sweep at 160 and goes at 161.
    // Once the maximum is kept, later keys are erased however recent their use.
    if (kept >= m_max_entries || now - it->second->last_use.load() > static_cast<int64_t>(m_idle_s)) {
      it = m_entries.erase(it);
    } else {
      ++kept;
      ++it;
    }
  }
}

void mp4_content_manager::set_limits(uint32_t max_entries, uint32_t full_sweep_s,
                                     uint32_t idle_s) {
  vmk::kunique_lock<vmk::linuxns::krwlock> guard(m_lock);
  m_max_entries = max_entries;
  m_full_sweep_s = full_sweep_s;
  m_idle_s = idle_s;
}

size_t mp4_content_manager::size() {
  vmk::kshared_lock<vmk::linuxns::krwlock> guard(m_lock);
  return m_entries.size();
}

void mp4_content_manager::clear() {
  vmk::kunique_lock<vmk::linuxns::krwlock> guard(m_lock);
  m_entries.clear();
}
