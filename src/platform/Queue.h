#pragma once
// A dispatch queue: the unit of "where work runs" for the application. Kinds:
//  - serial: one block at a time, in submission order, on the queue's own
//    worker thread (created with the first block);
//  - concurrent: blocks run side by side on the queue's workers; a barrier
//    block runs alone, after every block submitted before it and before any
//    submitted after it;
//  - main: blocks run on the main thread, in order, when the main run loop
//    drains (runloop::RunLoop).
// Queues are shared_ptr-owned handles; a serial or concurrent queue finishes
// its pending blocks and stops its workers when the last handle goes.
//
// sync() onto a queue that the calling thread is already running exclusively
// (a serial queue, the main queue from the main thread, a concurrent queue
// inside its own barrier, or any of these further up a chain of sync calls)
// would wait forever; it is reported to PlatformLog and throws DeadlockError
// instead. An exception thrown by a sync block reaches the caller; one thrown
// by an async block is caught at the queue's entry and reported.

#include "platform/QueueContext.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace platform::dispatch {

using Block = std::function<void()>;

class DeadlockError : public std::logic_error {
public:
  using std::logic_error::logic_error;
};

class Queue : public std::enable_shared_from_this<Queue> {
public:
  enum class Kind { kSerial, kConcurrent, kMain };

  virtual ~Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  const std::string& label() const { return m_label; }
  Kind kind() const { return m_kind; }

  // Submits `block`; returns at once. Any thread.
  void async(Block block);
  // Runs `block` on this queue and returns when it has run. Any thread.
  void sync(Block block);
  // On a concurrent queue: as async/sync, but the block runs alone (see
  // above). On serial and main queues the same as async/sync.
  void barrier_async(Block block);
  void barrier_sync(Block block);

  // True when the calling thread is running a block of this queue (directly
  // or further up a chain of sync calls), or, for the main queue, is the main
  // thread.
  bool is_current() const;

  // Queue-specific values: set_specific stores `value` under `key` (an empty
  // std::any removes it); specific() reads this queue's. Any thread.
  void set_specific(const void* key, std::any value);
  std::any specific(const void* key) const;

protected:
  Queue(std::string label, Kind kind) : m_label(std::move(label)), m_kind(kind) {}

  struct Item {
    Block block;
    HoldChain chain; // what the running block holds: its queue and, for sync, the caller's
    bool barrier = false;
  };
  // Hands an item to the queue's executor. Any thread.
  virtual void submit(Item item) = 0;
  // Runs an item's block with its hold chain installed, catching and
  // reporting what escapes (sync items have already captured theirs).
  // Static so that a worker can run items of a queue whose handle is gone.
  static void run_item(Item& item, const std::string& label);

private:
  void sync_impl(Block block, bool barrier);

  const std::string m_label;
  const Kind m_kind;
  mutable std::mutex m_specific_mutex;
  std::map<const void*, std::any> m_specifics; // guarded by m_specific_mutex
};

} // namespace platform::dispatch
