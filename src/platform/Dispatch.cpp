/*
 * Creates the shared queues once, hands out new ones, and carries delayed blocks from the
 * installed clock to their queue. after() registers a callback with the clock; when it fires,
 * deliver() submits the block and, under a manual clock, may hold the caller until the block has
 * finished.
 */
#include "platform/Dispatch.h"

#include "platform/ConcurrentQueue.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <condition_variable>

namespace platform::dispatch {

std::shared_ptr<Queue> main_queue() {
  // Never destroyed: blocks may be queued for it while the process exits.
  static auto* queue = new std::shared_ptr<Queue>(MainQueue::create());
  return *queue;
}

std::shared_ptr<Queue> global_queue(Priority priority) {
  static auto* normal = new std::shared_ptr<Queue>(ConcurrentQueue::create("com.velmorin.global.default"));
  static auto* background = new std::shared_ptr<Queue>(ConcurrentQueue::create("com.velmorin.global.background"));
  return priority == Priority::kBackground ? *background : *normal;
}

std::shared_ptr<Queue> create_serial_queue(std::string label) { return SerialQueue::create(std::move(label)); }

std::shared_ptr<Queue> create_concurrent_queue(std::string label) {
  return ConcurrentQueue::create(std::move(label));
}

void after(Duration delay, std::shared_ptr<Queue> queue, Block block) {
  auto clock = Clock::current();
  // A negative delay counts as zero, so the deadline does not lie in the past.
  const TimePoint deadline = clock->now() + (delay > Duration::zero() ? delay : Duration::zero());
  // A strong pointer in the callback would let a scheduled block keep its own clock alive.
  std::weak_ptr<Clock> weak_clock = clock;
  clock->schedule(deadline, [weak_clock, queue = std::move(queue), block = std::move(block)] {
    if (auto c = weak_clock.lock()) deliver(queue, block, *c);
  });
}

void once(std::once_flag& flag, const Block& block) { std::call_once(flag, block); }

std::any get_specific(const void* key) {
  const Queue* queue = QueueContext::innermost();
  return queue ? queue->specific(key) : std::any();
}

std::shared_ptr<Queue> current_queue() {
  const Queue* queue = QueueContext::innermost();
  // A worker may still run blocks of a queue whose last handle is gone.
  return queue ? std::const_pointer_cast<Queue>(queue->weak_from_this().lock()) : nullptr;
}

void deliver(const std::shared_ptr<Queue>& queue, Block block, const Clock& clock) {
  auto& loop = runloop::RunLoop::main();
  const bool on_main = loop.is_main_thread();
  // Off the main thread, waiting for a main-queue block could hang: the main thread may not be
  // pumping its loop.
  if (!clock.is_manual() || (queue->kind() == Queue::Kind::kMain && !on_main)) {
    queue->async(std::move(block));
    return;
  }
  struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared, not on the stack: the caller may return once done is set, while the worker is still
  // notifying.
  auto completion = std::make_shared<Completion>();
  queue->async([completion, block = std::move(block)] {
    // Signalling from a destructor also covers a block that throws; otherwise the waiter would
    // stay blocked.
    struct Signal {
      Completion& c;
      ~Signal() {
        {
          std::lock_guard lock(c.mutex);
          c.done = true;
        }
        c.cv.notify_all();
        // A main-thread caller waits in run_until(), which the condition variable does not reach.
        runloop::RunLoop::main().wake();
      }
    } signal{*completion};
    block();
  });
  if (on_main) {
    loop.run_until([&] {
      std::lock_guard lock(completion->mutex);
      return completion->done;
    });
  } else {
    std::unique_lock lock(completion->mutex);
    completion->cv.wait(lock, [&] { return completion->done; });
  }
}

} // namespace platform::dispatch
