#include "kernel/Peer/VpReceiveActivity.h"

#include <mutex>
#include <utility>

namespace {

struct Sink {
  std::mutex mutex;
  std::function<void()> function;
};

Sink& sink() {
  static Sink s_sink;
  return s_sink;
}

} // namespace

void set_receive_activity_sink(std::function<void()> function) {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.function = std::move(function);
}

void note_receive_activity() {
  Sink& s = sink();
  std::function<void()> function;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    function = s.function;
  }
  if (function) function();
}
