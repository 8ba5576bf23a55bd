#pragma once
// The services told about network-status changes (the host resolver, the
// NAT detector), in registration order. The subject does not own them.
//
// Threads: add/remove/notify from any thread; one recursive lock is held
// while observers run, so once remove() returns the observer is not being
// called and will not be called again (unless remove() runs inside its own
// notification).

#include <cstdint>
#include <mutex>
#include <vector>

class CVmNsiObserver;

class CVmNsiSubject {
public:
  virtual ~CVmNsiSubject() = default;

  // Appends; a null observer is ignored.
  void add(CVmNsiObserver* observer);
  void remove(CVmNsiObserver* observer);
  // Logs (id 222) and dumps (category 24) the value, then calls every
  // observer's on_network_status in registration order.
  void notify(int32_t value);
  size_t size() const;

private:
  mutable std::recursive_mutex m_mutex;
  std::vector<CVmNsiObserver*> m_observers; // guarded by m_mutex
};
