#pragma once
// The kernel's main loop: one thread that calls run() on every registered
// CVmThreadResource, over and over. A pass runs the priority list, pauses
// 10 ms (lock held), runs the main list, then pauses 20 ms, or 100 ms in slow
// mode. A resource on both lists runs twice per pass.
//
// Resources are not owned: removing one or destroying the pool deletes
// nothing. REQUIRES: an owner removes its resource before deleting it, and a
// run() never removes the resource that is running.
//
// Threads: add_resource/remove_resource from any thread (they wait for the
// run steps of the pass in progress); a run() may add or remove resources on
// the pool thread itself, since the lock is recursive. The stop and slow flags
// are atomics written without the lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/CVmThreadResource.h"

class CVmThreadPool {
public:
  // add_resource flags.
  static constexpr int32_t kMainListOnly = 0;
  static constexpr int32_t kAlsoPriority = 1;

  static constexpr int32_t kPassProbeId = 5;
  static constexpr int32_t kSlowPassThresholdMs = 500;
  static constexpr int64_t kInnerPauseMs = 10;
  static constexpr int64_t kPauseMs = 20;
  static constexpr int64_t kSlowPauseMs = 100;

  // What one pass took, for callers that watch the loop (tests, diagnostics).
  struct PassResult {
    int32_t run_steps_ms = 0; // from the start of the pass to the lock release
    bool slow_pass = false;   // run_steps_ms above 500: message 601 was due
  };

  CVmThreadPool() = default;
  // Sets the stop flag and joins the thread when one runs.
  ~CVmThreadPool();
  CVmThreadPool(const CVmThreadPool&) = delete;
  CVmThreadPool& operator=(const CVmThreadPool&) = delete;

  // The process-wide pool, created on first use and never destroyed.
  static CVmThreadPool& instance();

  // With flag 1 the resource also joins the priority list (once). Returns -1
  // when it is already on the main list (the priority list may still have
  // changed), else appends it to the main list and returns 0. Null is refused
  // with -1.
  int32_t add_resource(CVmThreadResource* resource, int32_t flag);
  // Erases the first occurrence from each list; unknown resources are ignored.
  int32_t remove_resource(CVmThreadResource* resource);

  // Runs `step` on the calling thread while no resource runs: it waits for
  // the run steps of the pass in progress, and no run() starts until `step`
  // returns. For work on state the resources own, done from another thread
  // (the stop sequence). `step` may add or remove resources.
  template <typename Step>
  void run_between_passes(Step&& step) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    step();
  }

  // Starts the pool thread (once; later calls do nothing). Returns 0.
  int32_t start();
  // Asks the loop to end after the pass in progress; does not wait.
  int32_t stop();
  bool stopped() const { return m_stop.load(); }

  void set_slow_mode(bool on) { m_slow.store(on); }
  bool slow_mode() const { return m_slow.load(); }

  // One pass of the loop, trailing pause included. The pool thread calls it
  // while not stopped; tests call it directly under a manual clock. A run()
  // that throws is logged and skipped; the pass goes on.
  PassResult run_pass();

  std::vector<CVmThreadResource*> main_list() const;
  std::vector<CVmThreadResource*> priority_list() const;

private:
  void run_all(const std::vector<CVmThreadResource*>& list);

  // Guarded by m_mutex.
  mutable std::recursive_mutex m_mutex;
  std::vector<CVmThreadResource*> m_main;
  std::vector<CVmThreadResource*> m_priority;

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_slow{false};
  std::mutex m_thread_mutex; // guards m_thread
  std::thread m_thread;
};
