#pragma once
// vmk timers: ktask is anything a timer runs; ktimer_list keeps timer items
// sorted by expiry; ktimer<List> runs one thread that waits for the earliest
// expiry and fires what is due. Task runs happen on the timer thread with the
// timer's mutex held, so a task must not schedule on its own timer.
// Times are read through vmk::ktimeval::now() (the kernel clock's wall time).

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "mp4_explorer/ktimeval.h"

namespace vmk {

class ktask {
public:
  virtual ~ktask() = default;
  // Called on the timer thread with the current time in whole seconds.
  virtual void run(int64_t now) = 0;
};

struct ktimeritem {
  int id = 0;
  ktask* task = nullptr; // not owned
  ktimeval expiry;       // absolute
  ktimeval interval;     // zero: fires once
};

class ktimer_list {
public:
  virtual ~ktimer_list() = default;
  // Returns the new timer id (process-wide counter from 1) or -1 when the
  // clock cannot be read. REQUIRES: task outlives the item.
  virtual int schedule(ktask* task, const ktimeval& first_delay, const ktimeval& interval);
  // Frees the first item with that id; 0 whether or not it existed.
  virtual int cancel(int timer_id);
  // Fires every item due at `now`, once each; repeating items are put back
  // with expiry now + interval (missed periods are not made up).
  virtual int expire(const ktimeval& now);
  // The earliest expiry; -1 when the list is empty.
  virtual int next_expiry(ktimeval& out) const;
  virtual int reset_interval(int timer_id, const ktimeval& interval);

  size_t size() const { return m_items.size(); }

private:
  void insert_sorted(std::unique_ptr<ktimeritem> item);

  std::list<std::unique_ptr<ktimeritem>> m_items;
};

template <class List>
class ktimer {
public:
  ktimer() = default;
  ~ktimer() { destroy(); }
  ktimer(const ktimer&) = delete;
  ktimer& operator=(const ktimer&) = delete;

  // Starts the thread; -1 when it is running already or cannot start.
  int initialize();
  int schedule(ktask* task, const ktimeval& first_delay, const ktimeval& interval);
  int cancel(int timer_id);
  int reset_interval(int timer_id, const ktimeval& interval);
  // Stops and joins the thread; the stop request is made under the mutex so
  // a thread about to wait cannot miss it. 0 also when it was not running.
  int destroy();
  bool running() const { return m_thread.joinable(); }

  // One wait of the thread (until the earliest expiry or a signal) and one
  // firing pass; public so that tests can drive passes without the thread.
  void cond_wait();
  int expire_all();

  List& list() { return m_list; }

private:
  void thread_timer();

  List m_list;                 // guarded by m_mutex
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_stop = true;          // guarded by m_mutex
  bool m_signalled = false;    // guarded by m_mutex
  std::thread m_thread;
};

void ktimer_log_failure(const char* what);

template <class List>
int ktimer<List>::initialize() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_thread.joinable()) return -1;
  m_stop = false;
  try {
    m_thread = std::thread([this] { thread_timer(); });
  } catch (...) {
    m_stop = true;
    return -1;
  }
  return 0;
}

template <class List>
int ktimer<List>::schedule(ktask* task, const ktimeval& first_delay, const ktimeval& interval) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int id = m_list.schedule(task, first_delay, interval);
  m_signalled = true;
  m_cond.notify_all();
  return id;
}

template <class List>
int ktimer<List>::cancel(int timer_id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_list.cancel(timer_id);
}

template <class List>
int ktimer<List>::reset_interval(int timer_id, const ktimeval& interval) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_list.reset_interval(timer_id, interval);
}

template <class List>
int ktimer<List>::destroy() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_signalled = true;
    m_cond.notify_all();
  }
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) return -1;
    m_thread.join();
  }
  return 0;
}

template <class List>
void ktimer<List>::cond_wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_stop) return;
  ktimeval next;
  if (m_list.next_expiry(next) != 0) {
    m_cond.wait(lock, [this] { return m_signalled || m_stop; });
  } else {
    const ktimeval now = ktimeval::now();
    if (next > now) {
      const int64_t wait_ms = next.to_ms() - now.to_ms();
      m_cond.wait_for(lock, std::chrono::milliseconds(wait_ms),
                      [this] { return m_signalled || m_stop; });
    }
  }
  m_signalled = false;
}

template <class List>
int ktimer<List>::expire_all() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_list.expire(ktimeval::now());
}

template <class List>
void ktimer<List>::thread_timer() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) break;
    }
    // An exception out of a thread's function ends the process, the application
    // with it: a failed pass is reported and the next one runs.
    try {
      cond_wait();
      expire_all();
    } catch (const std::exception& e) {
      ktimer_log_failure(e.what());
    } catch (...) {
      ktimer_log_failure("unknown exception");
    }
  }
}

} // namespace vmk
