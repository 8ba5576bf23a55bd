/*
 * Keeps started work threads in a map keyed by id, so that a thread can later be found and joined
 * by its number alone. add_and_start() draws an id, stores the thread and starts it in one locked
 * section, and remove() joins the thread before it erases the entry. The lock is recursive because
 * add_and_start() calls next_id() while already holding it.
 */
#include "kernel/CVmWorkThreadContainer.h"

#include <random>

#include "foundation/VmClock.h"

namespace {
int32_t random_start() {
  // The seed is the clock in whole seconds, so two containers built within the same second start
  // at the same id.
  std::mt19937 random(static_cast<uint32_t>(now_ms_absolute() / 1000));
  return static_cast<int32_t>(random() % CVmWorkThreadContainer::kIdSpace);
}
} // namespace

CVmWorkThreadContainer::CVmWorkThreadContainer() : m_next_sequence(random_start()) {}

CVmWorkThreadContainer::CVmWorkThreadContainer(int32_t first_sequence)
    : m_next_sequence(first_sequence) {}

CVmWorkThreadContainer::~CVmWorkThreadContainer() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_threads.clear(); // each thread stops (joins) and deletes its item
}

CVmWorkThreadContainer& CVmWorkThreadContainer::instance() {
  // Leaked on purpose: a finishing work thread may still report during exit.
  static CVmWorkThreadContainer* const s_container = new CVmWorkThreadContainer();
  return *s_container;
}

int32_t CVmWorkThreadContainer::next_id() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  int32_t id = 0;
  // With 5 and 4 in use and the sequence at 5, both are passed over: 3 is returned and 2 is the
  // next candidate.
  do {
    id = m_next_sequence;
    m_next_sequence = decseq(id);
  } while (m_threads.count(id) != 0);
  return id;
}

int32_t CVmWorkThreadContainer::add_and_start(std::unique_ptr<CVmWorkThread> thread) {
  if (!thread) return -1;
  CVmWorkThread* raw = thread.get();
  int32_t id = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    id = next_id();
    // The id must be set before the start, because the thread passes it to the sink.
    raw->set_id(id);
    m_threads.emplace(id, std::move(thread));
    // Started under the lock so that a concurrent remove() of this id cannot
    // delete the thread before it runs.
    raw->start();
  }
  return id;
}

void CVmWorkThreadContainer::remove(int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_threads.find(id);
  if (it == m_threads.end()) return;
  it->second->stop();
  m_threads.erase(it);
}

bool CVmWorkThreadContainer::contains(int32_t id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_threads.count(id) != 0;
}

size_t CVmWorkThreadContainer::size() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_threads.size();
}

int32_t CVmWorkThreadContainer::next_sequence() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_next_sequence;
}

void remove_work_thread(int32_t id) { CVmWorkThreadContainer::instance().remove(id); }
