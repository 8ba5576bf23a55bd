/*
 * Keeps the items, the lock and the worker in a State shared by the handle and the worker thread.
 * submit adds items under the lock, work takes them off from the front, and the destructor sets
 * closing, which ends the worker once no items are left.
 */
#include "platform/SerialQueue.h"

namespace platform::dispatch {

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
  return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

SerialQueue::SerialQueue(std::string label) : Queue(label, Kind::kSerial), m_state(std::make_shared<State>()) {
  m_state->label = std::move(label);
}

SerialQueue::~SerialQueue() {
  std::thread worker;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->closing = true;
    worker = std::move(m_state->worker);
  }
  m_state->cv.notify_all();
  if (!worker.joinable()) return;
  // A thread cannot join itself, so a handle dropped on the worker detaches it.
  if (worker.get_id() == std::this_thread::get_id())
    worker.detach();
  else
    worker.join();
}

void SerialQueue::submit(Item item) {
  std::lock_guard lock(m_state->mutex);
  m_state->items.push_back(std::move(item));
  if (!m_state->worker.joinable() && !m_state->closing) m_state->worker = std::thread(work, m_state);
  m_state->cv.notify_one();
}

void SerialQueue::work(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->cv.wait(lock, [&] { return !state->items.empty() || state->closing; });
    if (state->items.empty()) return; // closing and drained
    Item item = std::move(state->items.front());
    state->items.pop_front();
    // Unlocked while the item runs, so that it can submit more work to this queue.
    lock.unlock();
    run_item(item, state->label);
    lock.lock();
  }
}

} // namespace platform::dispatch
