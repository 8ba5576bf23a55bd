#pragma once
// Entry points of the dispatch facility: the main and global queues, queue
// creation, delayed blocks, once, and the current queue's specific values.
//
//   auto task = dispatch::create_serial_queue("com.velmorin.task");
//   task->async([weak = weak_from_this()] { ... });
//   dispatch::after(seconds(1.0), dispatch::main_queue(), [] { ... });

#include "platform/Clock.h"
#include "platform/Queue.h"

#include <any>
#include <memory>
#include <mutex>
#include <string>

namespace platform::dispatch {

enum class Priority { kDefault, kBackground };

// The queue drained by the main run loop.
std::shared_ptr<Queue> main_queue();
// The process-wide concurrent queue of a priority (created on first use).
std::shared_ptr<Queue> global_queue(Priority priority = Priority::kDefault);
std::shared_ptr<Queue> create_serial_queue(std::string label);
std::shared_ptr<Queue> create_concurrent_queue(std::string label);

// Submits `block` to `queue` once `delay` has passed on the installed clock.
// The queue is kept alive until then.
void after(Duration delay, std::shared_ptr<Queue> queue, Block block);
inline void after_seconds(double delay, std::shared_ptr<Queue> queue, Block block) {
  after(seconds(delay), std::move(queue), std::move(block));
}

// Runs `block` exactly once per flag, process-wide; concurrent callers wait.
void once(std::once_flag& flag, const Block& block);

// The value stored under `key` on the queue running the caller's work
// (innermost of a sync chain), or an empty std::any.
std::any get_specific(const void* key);

// The queue running the caller's work (innermost of a sync chain; the main
// queue on the main thread outside any block), or null on a thread that runs
// no queue's work. What stands for "the calling thread" where the device hands
// work back to the thread that asked for it.
std::shared_ptr<Queue> current_queue();

// How clock-driven work reaches its queue: with a real clock it is simply
// submitted; with a manual clock the caller (ManualClock::advance) waits until
// it has run, pumping the main run loop when it is the main thread, so that
// advance() returns with every due block done, in order. A block for the main
// queue is not waited for when the caller is not the main thread.
void deliver(const std::shared_ptr<Queue>& queue, Block block, const Clock& clock);

} // namespace platform::dispatch
