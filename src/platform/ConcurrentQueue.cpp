/*
 * Runs submitted items on a pool of threads that share one mutex and condition variable. submit()
 * appends and wakes the workers; a worker takes the front item when can_start() allows, runs it
 * unlocked, then wakes the others. Because only the front is considered, a waiting barrier holds
 * back what follows it.
 */
#include "platform/ConcurrentQueue.h"

namespace platform::dispatch {

std::shared_ptr<ConcurrentQueue> ConcurrentQueue::create(std::string label) {
  return std::shared_ptr<ConcurrentQueue>(new ConcurrentQueue(std::move(label)));
}

ConcurrentQueue::ConcurrentQueue(std::string label)
    : Queue(label, Kind::kConcurrent), m_state(std::make_shared<State>()) {
  m_state->label = std::move(label);
}

ConcurrentQueue::~ConcurrentQueue() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->closing = true;
    workers = std::move(m_state->workers);
  }
  m_state->cv.notify_all();
  for (auto& worker : workers) {
    // A block may drop the last handle, putting this destructor on a worker, which cannot join
    // itself. Once detached, it keeps the state alive through its own shared_ptr.
    if (worker.get_id() == std::this_thread::get_id())
      worker.detach();
    else
      worker.join();
  }
}

void ConcurrentQueue::submit(Item item) {
  std::lock_guard lock(m_state->mutex);
  m_state->items.push_back(std::move(item));
  // A block may sync onto its own queue, so a busy pool grows rather than
  // waiting for a worker to come free.
  if (m_state->idle < m_state->items.size() && m_state->workers.size() < kMaxWorkers && !m_state->closing)
    m_state->workers.emplace_back(work, m_state);
  m_state->cv.notify_all();
}

void ConcurrentQueue::work(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    // While closing, a held-back barrier keeps workers waiting rather than leaving, so pending
    // items still run.
    state->cv.wait(lock, [&] { return state->can_start() || (state->closing && state->items.empty()); });
    --state->idle;
    if (!state->can_start()) return; // closing and drained
    Item item = std::move(state->items.front());
    state->items.pop_front();
    const bool barrier = item.barrier;
    ++state->running;
    if (barrier) state->barrier_running = true;
    lock.unlock();
    run_item(item, state->label);
    lock.lock();
    --state->running;
    if (barrier) state->barrier_running = false;
    // The end of this item may release a barrier, or the items behind one.
    state->cv.notify_all();
  }
}

} // namespace platform::dispatch
