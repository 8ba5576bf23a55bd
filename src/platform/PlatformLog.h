#pragma once
// The platform's diagnostic channel: reports that the platform itself makes
// (a queue that syncs onto itself, an exception caught at a queue's entry, an
// opened URL, a failed save). Lines go to stderr unless a sink is installed;
// tests install one to assert on what was reported. Thread-safe.
//
// Diagnostic lines are the application's own progress (a play's steps, a
// report answered, a network change) that tests and scripted sessions wait
// for. They are written only while diagnostics are on, off by default (as the
// kernel's dumps are): `velmorin --diagnostics`, or `scripts/run --verbose`.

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

  // Writes `line` as write() does when diagnostics are on; else nothing.
  static void diagnostic(std::string_view line);
  static bool diagnostics();
  static void set_diagnostics(bool on);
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

// Turns diagnostics on (or off) for the lifetime of the object (tests).
class ScopedDiagnostics {
public:
  explicit ScopedDiagnostics(bool on = true) : m_previous(PlatformLog::diagnostics()) {
    PlatformLog::set_diagnostics(on);
  }
  ~ScopedDiagnostics() { PlatformLog::set_diagnostics(m_previous); }
  ScopedDiagnostics(const ScopedDiagnostics&) = delete;
  ScopedDiagnostics& operator=(const ScopedDiagnostics&) = delete;

private:
  bool m_previous;
};

} // namespace platform
