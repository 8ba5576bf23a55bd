#pragma once
// The services told about network-status changes (the host resolver, the
// NAT detector), in registration order. The subject does not own them.
//
// Threads: add/remove/notify from any thread. Observers are called with no
// lock of the subject held (the list is copied, the lock released, then
// each observer told), so an observer may take its own service's locks and
// call back into the indicator without a lock-order cycle. remove() waits
// for notifications running on other threads, so once it returns the
// observer is not being called and will not be called again; called from
// inside the observer's own notification it does not wait (it cannot).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CVmNsiObserver;

class CVmNsiSubject {
public:
  virtual ~CVmNsiSubject() = default;

  // Appends; a null observer is ignored.
  void add(CVmNsiObserver* observer);
  void remove(CVmNsiObserver* observer);
  // Logs (id 222) and dumps (category 24) the value, then calls every
  // observer's on_network_status in registration order, skipping one
  // removed meanwhile.
  void notify(int32_t value);
  size_t size() const;

private:
  // One observer call in flight: who runs it and on which thread.
  struct call {
    CVmNsiObserver* observer;
    std::thread::id thread;
  };
  bool called_elsewhere(const CVmNsiObserver* observer) const; // REQUIRES: m_mutex

  mutable std::mutex m_mutex;
  std::condition_variable m_idle;           // signalled when a call ends
  std::vector<CVmNsiObserver*> m_observers; // guarded by m_mutex
  std::vector<call> m_calls;                // guarded by m_mutex
};
