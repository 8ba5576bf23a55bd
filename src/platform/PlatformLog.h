#pragma once
// The platform's diagnostic channel: reports that the platform itself makes
// (a queue that syncs onto itself, an exception caught at a queue's entry, an
// opened URL, a failed save). Lines go to stderr unless a sink is installed;
// tests install one to assert on what was reported. Thread-safe.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class PlatformLog {
public:
  using Sink = std::function<void(std::string_view line)>;

  // Writes one line (no trailing newline needed) to the installed sink.
  static void write(std::string_view line);
  // Installs `sink` (an empty function restores stderr); returns the previous.
  static Sink set_sink(Sink sink);
};

// Installs a sink for the lifetime of the object (tests).
class ScopedLogSink {
public:
  explicit ScopedLogSink(PlatformLog::Sink sink) : m_previous(PlatformLog::set_sink(std::move(sink))) {}
  ~ScopedLogSink() { PlatformLog::set_sink(std::move(m_previous)); }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
  PlatformLog::Sink m_previous;
};

} // namespace platform
