#pragma once
// A concurrent queue: blocks start in submission order and run side by side
// on the queue's workers (started as work arrives, at most kMaxWorkers); a
// barrier block waits for every running block to end, runs alone, and holds
// back every block submitted after it until it ends. The global queues are
// concurrent queues. Destroying the last handle lets the workers finish what
// is pending and stop.

#include "platform/Queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::dispatch {

class ConcurrentQueue : public Queue {
public:
  static constexpr size_t kMaxWorkers = 64;

  static std::shared_ptr<ConcurrentQueue> create(std::string label);
  ~ConcurrentQueue() override;

protected:
  void submit(Item item) override;

private:
  explicit ConcurrentQueue(std::string label);

  struct State {
    std::string label;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Item> items;        // guarded by mutex
    size_t running = 0;            // blocks running now; guarded by mutex
    bool barrier_running = false;  // guarded by mutex
    size_t idle = 0;               // workers waiting for work; guarded by mutex
    bool closing = false;          // guarded by mutex
    std::vector<std::thread> workers; // guarded by mutex

    // The front item may start now.
    bool can_start() const {
      if (items.empty() || barrier_running) return false;
      return !items.front().barrier || running == 0;
    }
  };
  static void work(std::shared_ptr<State> state);

  std::shared_ptr<State> m_state;
};

} // namespace platform::dispatch
