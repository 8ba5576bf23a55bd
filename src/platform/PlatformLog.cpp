/*
 * Sends each line to the installed sink, or to stderr when there is none, under one mutex that
 * also guards replacing the sink. The diagnostics flag is a separate atomic, tested before a
 * diagnostic line goes on to write().
 */
#include "platform/PlatformLog.h"

#include <atomic>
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

std::atomic<bool> s_diagnostics{false};

} // namespace

void PlatformLog::write(std::string_view line) {
  std::lock_guard lock(sink_mutex());
  if (sink()) {
    // The sink runs with the mutex held, so it must not log or change the sink itself: std::mutex
    // is not recursive.
    sink()(line);
    return;
  }
  std::fprintf(stderr, "[platform] %.*s\n", static_cast<int>(line.size()), line.data());
}

void PlatformLog::diagnostic(std::string_view line) {
  if (diagnostics()) write(line);
}

bool PlatformLog::diagnostics() { return s_diagnostics.load(std::memory_order_relaxed); }

void PlatformLog::set_diagnostics(bool on) { s_diagnostics.store(on, std::memory_order_relaxed); }

PlatformLog::Sink PlatformLog::set_sink(Sink s) {
  std::lock_guard lock(sink_mutex());
  Sink previous = std::move(sink());
  sink() = std::move(s);
  return previous;
}

} // namespace platform
