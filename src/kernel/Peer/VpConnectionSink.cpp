/*
 * Hands connection outcomes to one replaceable function. Delivery copies it under the lock and
 * calls the copy after unlocking, so a sink may install another or deliver again without
 * deadlocking.
 */
#include "kernel/Peer/VpConnectionSink.h"

#include <mutex>
#include <utility>

namespace {

struct Sink {
  std::mutex mutex;
  connection_sink sink;
};

Sink& connection_sink_installed() {
  static Sink s_sink;
  return s_sink;
}

} // namespace

void set_connection_sink(connection_sink sink) {
  Sink& s = connection_sink_installed();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

int32_t deliver_connection(const CVmPerHandleMsg& message) {
  connection_sink sink;
  {
    Sink& s = connection_sink_installed();
    std::lock_guard lock(s.mutex);
    sink = s.sink;
  }
  return sink ? sink(message) : -1;
}
