#pragma once
// Which queues the current thread is running work of, innermost last. A
// queue's worker installs the hold chain of the block it runs; a sync block
// carries its caller's chain along, so a chain of sync calls that comes back
// to a queue it holds is seen (and reported) instead of deadlocking. The main
// thread always holds the main queue.

#include <vector>

namespace platform::dispatch {

class Queue;

struct Hold {
  const Queue* queue = nullptr;
  bool exclusive = true; // serial, main, or a concurrent queue's barrier
};
using HoldChain = std::vector<Hold>;

class QueueContext {
public:
  // The calling thread's chain, with the main queue first when the caller is
  // the main thread and does not already list it.
  static HoldChain current();
  // True when waiting on `target` from `chain` can never end: the chain holds
  // `target` exclusively, or holds it at all and the wait is exclusive.
  static bool would_deadlock(const HoldChain& chain, const Queue& target, bool exclusive);
  // The innermost queue the thread runs work of (the main queue on the main
  // thread outside any block), or nullptr.
  static const Queue* innermost();

  // Installs a chain for the lifetime of the object (queue executors).
  class Scope {
  public:
    explicit Scope(HoldChain chain);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    HoldChain m_previous;
  };
};

} // namespace platform::dispatch
