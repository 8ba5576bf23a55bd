#pragma once
// Numbers and owns the live work threads. Ids are handed out downwards from
// a random start below 1000, wrapping from 0 to 999 and skipping ids in use.
// REQUIRES: fewer than 1000 work threads at a time (the kernel has one).
//
// Threads: every operation under the container's recursive lock. remove()
// joins the work thread while holding it; work threads never take it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "kernel/CVmWorkThread.h"

class CVmWorkThreadContainer {
public:
  static constexpr int32_t kIdSpace = 1000;

  // Starts the sequence at a random number below 1000.
  CVmWorkThreadContainer();
  // Starts the sequence at `first_sequence` (tests).
  explicit CVmWorkThreadContainer(int32_t first_sequence);
  ~CVmWorkThreadContainer();
  CVmWorkThreadContainer(const CVmWorkThreadContainer&) = delete;
  CVmWorkThreadContainer& operator=(const CVmWorkThreadContainer&) = delete;

  // The process-wide container, created on first use.
  static CVmWorkThreadContainer& instance();

  // n - 1, or 999 for 0.
  static int32_t decseq(int32_t n) { return n == 0 ? kIdSpace - 1 : n - 1; }
  // A free id; advances the sequence past it.
  int32_t next_id();
  // Numbers the thread, keeps it and starts it; returns its id. A null thread
  // is ignored (-1, no id used).
  int32_t add_and_start(std::unique_ptr<CVmWorkThread> thread);
  // Stops (joins) and deletes the thread with that id; unknown ids are
  // ignored. REQUIRES: not called on that work thread itself.
  void remove(int32_t id);

  bool contains(int32_t id) const;
  size_t size() const;
  int32_t next_sequence() const;

private:
  mutable std::recursive_mutex m_mutex;
  int32_t m_next_sequence;                                     // guarded by m_mutex
  std::map<int32_t, std::unique_ptr<CVmWorkThread>> m_threads; // guarded by m_mutex
};

// remove() on the singleton: the pump's handler calls it once a finished
// thread reported state 2.
void remove_work_thread(int32_t id);
