#pragma once
// A serial queue: blocks run one at a time, in submission order, on one
// worker thread that the first block starts. Destroying the last handle lets
// the worker finish what is pending and stop (joined, unless the last handle
// goes on the worker itself).

#include "platform/Queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::dispatch {

class SerialQueue : public Queue {
public:
  static std::shared_ptr<SerialQueue> create(std::string label);
  ~SerialQueue() override;

protected:
  void submit(Item item) override;

private:
  explicit SerialQueue(std::string label);

  // Shared with the worker so that it outlives a handle released on it.
  struct State {
    std::string label;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Item> items; // guarded by mutex
    bool closing = false;   // guarded by mutex
    std::thread worker;     // started under mutex
  };
  static void work(std::shared_ptr<State> state);

  std::shared_ptr<State> m_state;
};

} // namespace platform::dispatch
