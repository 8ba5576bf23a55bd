#include "platform/Queue.h"

#include "platform/PlatformLog.h"

#include <condition_variable>
#include <exception>

namespace platform::dispatch {

void Queue::async(Block block) {
  Item item;
  item.chain = {Hold{this, m_kind != Kind::kConcurrent}};
  item.block = std::move(block);
  submit(std::move(item));
}

void Queue::barrier_async(Block block) {
  Item item;
  item.chain = {Hold{this, true}};
  item.block = std::move(block);
  item.barrier = true;
  submit(std::move(item));
}

void Queue::sync(Block block) { sync_impl(std::move(block), false); }

void Queue::barrier_sync(Block block) { sync_impl(std::move(block), true); }

void Queue::sync_impl(Block block, bool barrier) {
  const bool exclusive = barrier || m_kind != Kind::kConcurrent;
  HoldChain chain = QueueContext::current();
  if (QueueContext::would_deadlock(chain, *this, exclusive)) {
    const std::string message = "deadlock: sync onto queue \"" + m_label + "\" from work that already holds it";
    PlatformLog::write(message);
    throw DeadlockError(message);
  }
  struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
  };
  auto waiter = std::make_shared<Waiter>();
  chain.push_back(Hold{this, exclusive});
  Item item;
  item.chain = std::move(chain);
  item.barrier = barrier;
  item.block = [waiter, block = std::move(block)] {
    try {
      block();
    } catch (...) {
      waiter->error = std::current_exception();
    }
    std::lock_guard lock(waiter->mutex);
    waiter->done = true;
    waiter->cv.notify_all();
  };
  submit(std::move(item));
  std::unique_lock lock(waiter->mutex);
  waiter->cv.wait(lock, [&] { return waiter->done; });
  if (waiter->error) std::rethrow_exception(waiter->error);
}

bool Queue::is_current() const {
  for (const Hold& h : QueueContext::current())
    if (h.queue == this) return true;
  return false;
}

void Queue::set_specific(const void* key, std::any value) {
  std::lock_guard lock(m_specific_mutex);
  if (value.has_value())
    m_specifics[key] = std::move(value);
  else
    m_specifics.erase(key);
}

std::any Queue::specific(const void* key) const {
  std::lock_guard lock(m_specific_mutex);
  auto it = m_specifics.find(key);
  return it == m_specifics.end() ? std::any() : it->second;
}

void Queue::run_item(Item& item, const std::string& label) {
  QueueContext::Scope scope(std::move(item.chain));
  try {
    item.block();
  } catch (const std::exception& e) {
    PlatformLog::write("queue \"" + label + "\": block threw: " + e.what());
  } catch (...) {
    PlatformLog::write("queue \"" + label + "\": block threw an unknown exception");
  }
  // The block's captures go here, before the worker takes its queue's lock
  // again: they may hold the last reference to the queue itself (an object
  // that owns its queue and is kept alive by its own block), whose
  // destructor takes that lock. Released under it, the worker hung there
  // for good with the object half destroyed.
  item.block = nullptr;
}

} // namespace platform::dispatch
