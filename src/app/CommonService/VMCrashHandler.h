#pragma once
// Writes a crash log when the process dies from an uncaught exception or a
// fatal signal (SIGABRT, SIGILL, SIGSEGV, SIGBUS), and turns it into a
// zipped crash file at the next launch.
//
// The signal handler only does what is safe inside a signal handler: it
// writes to a file opened in advance (".inflight" in the crash-log folder)
// with write() and backtrace_symbols_fd(), from text prepared in advance,
// and then raises the signal again with its default action, so the process
// still dies by that signal. Only the first crash of a process is written,
// and nothing is written once a normal termination has begun. The next
// launch names the text after the crash time, zips it and leaves the zip
// for the uploader.
//
// All operations are class operations; install from the main thread.

#include "platform/Date.h"

#include <optional>
#include <string>

class VMCrashHandler {
public:
  static constexpr const char* kInflightName = ".inflight";
  static constexpr const char* kNeedSysCrashName = "needSysCrash.html";

  // Installs the handlers once per process (no signal handlers while the
  // file "needSysCrash.html" is in the documents folder).
  static void setDefaultCrashHandler();
  // Saves a crash text a previous run left in the in-flight file; true when
  // there was one.
  static bool collectPreviousCrash();
  static void appTerminated();
  // True when a crash was handled already or termination began; otherwise
  // marks this crash as the handled one and answers false.
  static bool checkAndMakCrashHasReported();

  // The crash texts (exceptions: name and reason; signals: the signal).
  static std::string createCrashLogWithException(const std::string& name, const std::string& reason,
                                                  const std::string& callStack, const platform::foundation::Date& date);
  static std::string crashHeader(const platform::foundation::Date& date);
  static const char* signalName(int signal);

  // Writes `content` under the date's name unless that file exists, then
  // zips it and removes the plain file. Returns the zip path.
  static std::optional<std::string> saveCrashLog(const std::string& content, const platform::foundation::Date& date);
  static std::optional<std::string> saveCrashLogFromCache(const std::string& data, const platform::foundation::Date& date);
  // "iPad_<version>_<fudid>_<yyyyMMddHHmmss>_<entries in the folder>.log",
  // with every ":" and space removed.
  static std::string generateCrashFileName(const platform::foundation::Date& date);
  // "yyyyMMddHHmmss" for a name, else "yyyy-MM-dd'T'HH:mm:ssZ"; local time.
  static std::string currentTimeString(const platform::foundation::Date& date, bool forName);
};
