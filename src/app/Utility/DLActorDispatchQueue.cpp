#include "app/Utility/DLActorDispatchQueue.h"

#include "platform/Dispatch.h"

#include <mutex>

namespace {

std::mutex s_mutex;
// Never destroyed: the last actor may let go of the queue on a delegate
// queue's worker while the main thread is already running static destructors
// at exit, and a destructor here would race that release. Guarded by s_mutex.
auto& s_queue = *new std::shared_ptr<platform::dispatch::Queue>();
int64_t s_users = 0; // guarded by s_mutex

} // namespace

std::shared_ptr<platform::dispatch::Queue> DLActorDispatchQueue::createDispatchQueue() {
  std::lock_guard lock(s_mutex);
  if (!s_queue) s_queue = platform::dispatch::create_serial_queue(kLabel);
  ++s_users;
  return s_queue;
}

void DLActorDispatchQueue::releaseDispatchQueue(const std::shared_ptr<platform::dispatch::Queue>& queue) {
  std::shared_ptr<platform::dispatch::Queue> forgotten;
  {
    std::lock_guard lock(s_mutex);
    if (!queue || queue != s_queue) return;
    if (--s_users <= 0) {
      s_users = 0;
      forgotten = std::move(s_queue);
    }
  }
  // Dropped outside the lock: the queue may finish pending blocks as it goes.
}

int64_t DLActorDispatchQueue::userCount() {
  std::lock_guard lock(s_mutex);
  return s_users;
}
