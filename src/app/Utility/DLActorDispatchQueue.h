#pragma once
// The one serial queue, "com.velmorin.dlactor", on which every batch
// downloader of the process does all its work. Shared by counting its users:
// the last release forgets it, so the next user gets a new one. Thread-safe.

#include "platform/Queue.h"

#include <memory>

class DLActorDispatchQueue {
public:
  static constexpr const char* kLabel = "com.velmorin.dlactor";

  // The kept queue (made when there is none); counts one more user.
  static std::shared_ptr<platform::dispatch::Queue> createDispatchQueue();
  // Counts one user less when `queue` is the kept queue; ignored otherwise.
  static void releaseDispatchQueue(const std::shared_ptr<platform::dispatch::Queue>& queue);
  static int64_t userCount();
};
