/*
 * Keeps one announce task per hash and drives them all from a single worker thread. add_task
 * starts or resumes a task and sets the event; while tasks remain the worker calls reap about
 * every 20 ms, which steps each task and removes those that are done. Tasks are released after the
 * visitor lock is dropped, since releasing waits for reactor threads. stop ends the worker first,
 * then the tasks, then the shared tables.
 */
#include "kernel/source/CVmTunerVisitorImpl.h"

#include <vector>

#include "foundation/VmClock.h"
#include "kernel/source/CVmTunerTaskAnnounce.h"
#include "kernel/source/tuner_ip_store.h"
#include "kernel/source/tuner_ms_table.h"

namespace {
std::mutex s_instance_mutex;
std::unique_ptr<CVmTunerVisitorImpl> s_instance; // guarded by s_instance_mutex
} // namespace

iTunerVisitor* tuner_visitor_instance() {
  std::lock_guard<std::mutex> lock(s_instance_mutex);
  if (!s_instance) s_instance = std::make_unique<CVmTunerVisitorImpl>();
  return s_instance.get();
}

void tuner_visitor_destroy() {
  std::unique_ptr<CVmTunerVisitorImpl> instance;
  {
    std::lock_guard<std::mutex> lock(s_instance_mutex);
    instance = std::move(s_instance);
  }
  // Runs after the instance lock is released, because stop waits for threads to end.
  if (instance) instance->stop();
}

CVmTunerVisitorImpl::CVmTunerVisitorImpl() = default;

CVmTunerVisitorImpl::~CVmTunerVisitorImpl() { stop(); }

int CVmTunerVisitorImpl::start(iTunerBroker* broker) {
  tuner_ms_table::instance().set_receiver(broker);
  tuner_ip_store::instance();
  if (!m_worker.joinable()) {
    // A previous stop leaves the flag set, and the new worker would return at once.
    m_stop = false;
    m_worker = std::thread([this] { run(); });
  }
  return 0;
}

int CVmTunerVisitorImpl::stop() {
  m_stop = true;
  {
    // Setting the event under its mutex keeps the worker from missing the wake-up between testing
    // m_event and going to sleep.
    std::lock_guard<std::mutex> lock(m_event_mutex);
    m_event = true;
  }
  m_event_cv.notify_all();
  if (m_worker.joinable()) m_worker.join();
  std::map<std::string, std::unique_ptr<CVmTunerTaskAnnounce>> tasks;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Every task is told to stop before the first one is joined, so their reactors wind down
    // together instead of one after another.
    for (auto& [hash, task] : m_tasks) task->stop();
    tasks.swap(m_tasks);
  }
  for (auto& [hash, task] : tasks) task->release();
  tasks.clear();
  // Reactor threads use both tables up to their end, so these go only after all tasks have been
  // released.
  tuner_ms_table::destroy();
  tuner_ip_store::destroy();
  return 0;
}

int CVmTunerVisitorImpl::add_task(const std::string& hash, int32_t value) {
  // A hash already in the table is announced again at once, without a task or a query.
  if (tuner_ms_table::instance().has(hash)) {
    tuner_ms_table::instance().announce(hash);
    return 0;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_tasks.find(hash);
    if (it == m_tasks.end()) {
      auto task = std::make_unique<CVmTunerTaskAnnounce>(hash, value);
      task->start();
      m_tasks.emplace(hash, std::move(task));
    } else {
      it->second->resume();
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_event_mutex);
    m_event = true;
  }
  m_event_cv.notify_all();
  return 0;
}

int CVmTunerVisitorImpl::remove_task(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_tasks.find(hash);
  // The task stays in the map until a later reap sees it reach kDone; joining its reactors here
  // would hold up the caller.
  if (it != m_tasks.end()) it->second->stop();
  return 0;
}

void CVmTunerVisitorImpl::reap() {
  std::vector<std::unique_ptr<CVmTunerTaskAnnounce>> finished;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
      if (it->second->step() == CVmTunerTaskAnnounce::kDone) {
        it->second->stop();
        finished.push_back(std::move(it->second));
        it = m_tasks.erase(it);
      } else {
        ++it;
      }
    }
    if (m_tasks.empty()) {
      std::lock_guard<std::mutex> lock_event(m_event_mutex);
      // Done with the visitor lock still held: a task added later sets the event after this reset,
      // so the worker cannot sleep past it. During a stop the event stays set, so the worker wakes
      // and exits.
      if (!m_stop) m_event = false;
    }
  }
  // Released outside the visitor lock: reactor threads may still be leaving.
  for (auto& task : finished) task->release();
}

size_t CVmTunerVisitorImpl::task_count() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_tasks.size();
}

int32_t CVmTunerVisitorImpl::task_state(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_tasks.find(hash);
  return it == m_tasks.end() ? -1 : it->second->state();
}

void CVmTunerVisitorImpl::run() {
  while (!m_stop) {
    try {
      {
        std::unique_lock<std::mutex> lock(m_event_mutex);
        // Waking does not clear the event, so passes continue until reap finds the map empty.
        m_event_cv.wait(lock, [this] { return m_event; });
      }
      if (m_stop) break;
      reap();
      sleep_ms(20, &m_stop);
    } catch (const std::exception&) {
      // Out of the worker's function the exception would end the process,
      // the application with it; the next pass retries.
    }
  }
}
