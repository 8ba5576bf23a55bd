#pragma once
// The platform's crash reporter: once enabled, a fatal signal that reaches
// it (SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE) writes a pending report into
// the application home, Library/Caches/CrashReporter/pending.crash, and the
// process then dies by that signal as it would have. The next launch asks
// whether a report is pending, loads it and purges it.
//
// The report is the reporter's own text: "signal N NAME", "time T" (seconds
// since 1970), then "stack:" and one frame a line. A handler installed later
// for one of these signals takes that signal over; the reporter keeps the
// others. Enable and the pending-report calls: main thread at launch.

#include <optional>
#include <string>

namespace platform::foundation {

class CrashReporter {
public:
  static CrashReporter& shared();

  bool has_pending_report() const;
  // The pending report's bytes, or nullopt with `error` set.
  std::optional<std::string> load_pending_report(std::string* error) const;
  void purge_pending_report();
  // Installs the signal handlers (again after a later handler took them
  // over); false with `error` set when the report folder cannot be made.
  bool enable(std::string* error);

  // Where the pending report lies under the current application home.
  static std::string pending_report_path();
};

} // namespace platform::foundation
