#pragma once
// A thread that steps statistics jobs: about every 100 ms (kernel clock) each
// active job takes one step, in arrival order. With no job the thread sleeps
// on an event until AddJob or Stop wakes it.
//
// Owns every job added to it and deletes each one when it finishes or when
// the reactor is destroyed (unsent). AddJob may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

class CJobBase;

class CReactor {
public:
  CReactor() = default;
  ~CReactor();
  CReactor(const CReactor&) = delete;
  CReactor& operator=(const CReactor&) = delete;

  // Takes ownership of `job`.
  void AddJob(CJobBase* job);
  // Starts the thread once; 0, or -1 when no thread could be created.
  int Start();
  bool Started() const { return m_thread.joinable(); }
  // Sleeps a grace of 500 ms (kernel clock) so that the jobs may finish;
  // then, when the thread was started, stops and joins it, deletes the
  // reactor with its remaining jobs (unsent) and clears `owner`. A reactor
  // whose thread never started is left in place.
  static void Stop(std::atomic<CReactor*>& owner);
  // Stops and deletes a reactor its owner no longer publishes (nobody can
  // queue into it any more); one whose thread never started is deleted at
  // once. Null is allowed.
  static void Retire(CReactor* reactor);

  // One pass without the thread: take new jobs (without waiting) and step
  // every active job once. For tests and for the thread itself.
  void RunPass();
  // Number of jobs held (active and incoming). Any thread.
  size_t JobCount() const { return m_jobs.load(); }

private:
  void ThreadMain();
  void TakeNewJobs(bool wait);
  void RunJobs();

  std::list<CJobBase*> m_active; // only the reactor thread (or RunPass caller)
  std::recursive_mutex m_mutex;
  std::list<CJobBase*> m_incoming; // guarded by m_mutex
  bool m_event = false;            // guarded by m_mutex; manual reset
  std::condition_variable_any m_cv;
  std::atomic<bool> m_stop{false};
  // Jobs held in both lists: raised by AddJob, lowered as a finished job is
  // deleted, so that other threads can see when the reactor is idle.
  std::atomic<size_t> m_jobs{0};
  std::thread m_thread;
};
