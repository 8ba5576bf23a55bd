#include "kernel/netasio/CVmNsiSubject.h"

#include <algorithm>

#include "kernel/CVmNsiObserver.h"
#include "kernel/common/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kLogNotify = 222;
constexpr int kDumpNetworkStatus = 24;
} // namespace

void CVmNsiSubject::add(CVmNsiObserver* observer) {
  if (observer == nullptr) return;
  std::lock_guard lock(m_mutex);
  m_observers.push_back(observer);
}

void CVmNsiSubject::remove(CVmNsiObserver* observer) {
  std::lock_guard lock(m_mutex);
  std::erase(m_observers, observer);
}

void CVmNsiSubject::notify(int32_t value) {
  if (log_enabled(kLogNotify)) log_write(kLogNotify, VM::format("%1%", value));
  if (dump_enabled(kDumpNetworkStatus)) dump_write(kDumpNetworkStatus, VM::format("new_net_status=%1%|", value));
  std::lock_guard lock(m_mutex);
  // A copy: an observer may unregister itself while it is told.
  const std::vector<CVmNsiObserver*> observers = m_observers;
  for (CVmNsiObserver* observer : observers) {
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) continue;
    try {
      observer->on_network_status(value);
    } catch (...) {
      // One failing service must not keep the others uninformed.
    }
  }
}

size_t CVmNsiSubject::size() const {
  std::lock_guard lock(m_mutex);
  return m_observers.size();
}
