/*
 * Passes a network-status value to the registered observers and makes removal wait for calls still
 * running. Around each callback notify() records the observer and its thread in m_calls, and
 * remove() sleeps on m_idle until no other thread has such an entry. Both lists change only under
 * m_mutex.
 */
#include "kernel/netasio/CVmNsiSubject.h"

#include <algorithm>

#include "kernel/CVmNsiObserver.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kLogNotify = 222;
constexpr int kNsiSubjectDumpNetworkStatus = 24;
} // namespace

void CVmNsiSubject::add(CVmNsiObserver* observer) {
  if (observer == nullptr) return;
  std::lock_guard lock(m_mutex);
  // Duplicates are kept: an observer added twice is told twice per notification, and one remove()
  // drops both entries.
  m_observers.push_back(observer);
}

bool CVmNsiSubject::called_elsewhere(const CVmNsiObserver* observer) const {
  const std::thread::id self = std::this_thread::get_id();
  // Entries of the calling thread don't count, or an observer removing itself from its own
  // callback would wait for itself forever.
  return std::any_of(m_calls.begin(), m_calls.end(),
                     [&](const call& c) { return c.observer == observer && c.thread != self; });
}

void CVmNsiSubject::remove(CVmNsiObserver* observer) {
  std::unique_lock lock(m_mutex);
  // Erased before the wait, which releases the mutex: notify() then finds the observer gone and
  // starts no new call.
  std::erase(m_observers, observer);
  // The caller may delete the observer once this returns.
  m_idle.wait(lock, [&] { return !called_elsewhere(observer); });
}

void CVmNsiSubject::notify(int32_t value) {
  if (log_enabled(kLogNotify)) log_write(kLogNotify, VM::format("%1%", value));
  if (dump_enabled(kNsiSubjectDumpNetworkStatus))
    dump_write(kNsiSubjectDumpNetworkStatus, VM::format("new_net_status=%1%|", value));
  std::vector<CVmNsiObserver*> observers;
  {
    std::lock_guard lock(m_mutex);
    observers = m_observers;
  }
  const std::thread::id self = std::this_thread::get_id();
  for (CVmNsiObserver* observer : observers) {
    {
      std::lock_guard lock(m_mutex);
      // Removed since the copy: its owner may already be deleting it.
      if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        continue;
      // Recorded under the same lock as the lookup, so remove() cannot slip in between and miss
      // this call.
      m_calls.push_back({observer, self});
    }
    try {
      observer->on_network_status(value);
    } catch (...) {
      // One failing service must not keep the others uninformed.
    }
    {
      std::lock_guard lock(m_mutex);
      const auto it = std::find_if(m_calls.begin(), m_calls.end(), [&](const call& c) {
        return c.observer == observer && c.thread == self;
      });
      // Erases one entry only: if an observer calls notify() again from its callback, the outer
      // call stays recorded.
      if (it != m_calls.end()) m_calls.erase(it);
    }
    m_idle.notify_all();
  }
}

size_t CVmNsiSubject::size() const {
  std::lock_guard lock(m_mutex);
  return m_observers.size();
}
