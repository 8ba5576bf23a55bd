#include "platform/PlatformLog.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

PlatformLog::Sink& sink() {
  static PlatformLog::Sink s;
  return s;
}

} // namespace

void PlatformLog::write(std::string_view line) {
  std::lock_guard lock(sink_mutex());
  if (sink()) {
    sink()(line);
    return;
  }
  std::fprintf(stderr, "[platform] %.*s\n", static_cast<int>(line.size()), line.data());
}

PlatformLog::Sink PlatformLog::set_sink(Sink s) {
  std::lock_guard lock(sink_mutex());
  Sink previous = std::move(sink());
  sink() = std::move(s);
  return previous;
}

} // namespace platform
