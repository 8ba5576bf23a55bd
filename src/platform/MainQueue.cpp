/*
 * Passes blocks submitted to the main queue on to the main run loop.
 */
#include "platform/MainQueue.h"

#include "platform/RunLoop.h"

namespace platform::dispatch {

std::shared_ptr<MainQueue> MainQueue::create() { return std::shared_ptr<MainQueue>(new MainQueue()); }

void MainQueue::submit(Item item) {
  // Sharing the item keeps the closure copyable even if Item itself can only be moved.
  auto shared = std::make_shared<Item>(std::move(item));
  runloop::RunLoop::main().enqueue([shared, label = label()] { run_item(*shared, label); });
}

} // namespace platform::dispatch
