/*
 * Keeps one replaceable callback and runs it each time activity is noted. The callback is copied
 * under the lock and called after unlocking, so a slow one does not hold up installation; a
 * replaced callback may still finish a call already begun.
 */
#include "kernel/Peer/VpReceiveActivity.h"

#include <mutex>
#include <utility>

namespace {

struct ReceiveActivitySink {
  std::mutex mutex;
  std::function<void()> function;
};

ReceiveActivitySink& sink() {
  static ReceiveActivitySink s_sink;
  return s_sink;
}

} // namespace

void set_receive_activity_sink(std::function<void()> function) {
  ReceiveActivitySink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.function = std::move(function);
}

void note_receive_activity() {
  ReceiveActivitySink& s = sink();
  std::function<void()> function;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    function = s.function;
  }
  if (function) function();
}
