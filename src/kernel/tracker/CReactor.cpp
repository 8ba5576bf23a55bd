#include "kernel/tracker/CReactor.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "foundation/VmClock.h"
#include "kernel/tracker/CJobBase.h"

namespace {
constexpr int64_t kPassMs = 100;
constexpr int64_t kStopGraceMs = 500;
} // namespace

CReactor::~CReactor() {
  std::lock_guard lock(m_mutex);
  for (CJobBase* job : m_active) delete job;
  for (CJobBase* job : m_incoming) delete job;
  m_active.clear();
  m_incoming.clear();
}

void CReactor::AddJob(CJobBase* job) {
  if (job == nullptr) return;
  std::lock_guard lock(m_mutex);
  m_incoming.push_back(job);
  ++m_jobs;
  m_event = true;
  m_cv.notify_all();
}

int CReactor::Start() {
  if (m_thread.joinable()) return 0;
  try {
    m_thread = std::thread([this] { ThreadMain(); });
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

void CReactor::Stop(std::atomic<CReactor*>& owner) {
  CReactor* reactor = owner.load();
  if (reactor == nullptr) return;
  // The grace lets the records queued just before the stop go out. It is
  // slept whole, on the kernel clock, whatever is still queued.
  sleep_ms(kStopGraceMs);
  if (!reactor->m_thread.joinable()) return;
  {
    std::lock_guard lock(reactor->m_mutex);
    reactor->m_stop = true;
    reactor->m_event = true;
    reactor->m_cv.notify_all();
  }
  reactor->m_thread.join();
  owner.store(nullptr);
  delete reactor;
}

void CReactor::Retire(CReactor* reactor) {
  std::atomic<CReactor*> owner{reactor};
  Stop(owner);
  if (owner.load() != nullptr) delete reactor; // never started: nothing runs it
}

void CReactor::TakeNewJobs(bool wait) {
  std::unique_lock lock(m_mutex);
  if (wait) m_cv.wait(lock, [this] { return m_event || m_stop.load(); });
  m_active.splice(m_active.end(), m_incoming);
  if (m_active.empty()) m_event = false;
}

void CReactor::RunJobs() {
  for (auto it = m_active.begin(); it != m_active.end();) {
    int result = -1;
    // A job that throws would end the statistics thread and so the process, the
    // application with it: it is dropped and the other jobs run.
    try {
      result = (*it)->Run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "statistics job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "statistics job failed\n");
    }
    if (result != 0) {
      delete *it;
      it = m_active.erase(it);
      --m_jobs;
    } else {
      ++it;
    }
  }
}

void CReactor::RunPass() {
  TakeNewJobs(false);
  RunJobs();
}

void CReactor::ThreadMain() {
  // An exception out of a thread's function ends the process, the application
  // with it: the statistics thread stops instead.
  try {
    std::srand(static_cast<unsigned>(now_ms_absolute()));
    while (!m_stop) {
      TakeNewJobs(true);
      if (m_stop) break;
      RunJobs();
      sleep_ms(kPassMs, &m_stop);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "statistics reactor stopped: %s\n", e.what());
  }
}
