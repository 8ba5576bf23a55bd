#pragma once
// CVmTunerVisitorImpl: the media-server locator as the tuner visitor proxy
// reaches it (iTunerVisitor). For every added hash it runs an announce task
// (CVmTunerTaskAnnounce) that asks locator hosts over HTTP for
// "/query/v1/mp4/<HASH>.json" and announces every media server found to the
// receiver given to start. A worker thread reaps finished tasks; it sleeps
// on an event while there is none.
//
// One instance per process (tuner_visitor_instance / tuner_visitor_destroy).
// Threads: the worker, one per reactor, and the proxy's callers; the visitor
// mutex guards the task map.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/session/iTunerVisitor.h"

class CVmTunerTaskAnnounce;

class CVmTunerVisitorImpl : public iTunerVisitor {
public:
  CVmTunerVisitorImpl();
  ~CVmTunerVisitorImpl() override;
  CVmTunerVisitorImpl(const CVmTunerVisitorImpl&) = delete;
  CVmTunerVisitorImpl& operator=(const CVmTunerVisitorImpl&) = delete;

  int start(iTunerBroker* broker) override;
  int stop() override;
  // `hash`: 20 raw bytes; value 1 for a live task, 0 otherwise.
  int add_task(const std::string& hash, int32_t value) override;
  int remove_task(const std::string& hash) override;

  // One reaping pass of the worker (tests drive it directly).
  void reap();
  size_t task_count();
  // The state of a hash's task, -1 without one (tests).
  int32_t task_state(const std::string& hash);

private:
  void run();

  std::atomic<bool> m_stop{false};
  std::thread m_worker;
  std::recursive_mutex m_mutex;
  std::map<std::string, std::unique_ptr<CVmTunerTaskAnnounce>> m_tasks; // guarded
  std::mutex m_event_mutex;
  std::condition_variable m_event_cv;
  bool m_event = false; // guarded by m_event_mutex (manual reset)
};

// The process's locator, made on first use.
iTunerVisitor* tuner_visitor_instance();
// Stops and deletes it.
void tuner_visitor_destroy();
