#pragma once
// The main queue: its blocks are handed to the main run loop and run on the
// main thread during its passes, in submission order.

#include "platform/Queue.h"

namespace platform::dispatch {

class MainQueue : public Queue {
public:
  static std::shared_ptr<MainQueue> create();

protected:
  void submit(Item item) override;

private:
  MainQueue() : Queue("com.velmorin.main-thread", Kind::kMain) {}
};

} // namespace platform::dispatch
