/*
 * Leaves a stack report on disk when a fatal signal arrives, for the next run to collect. enable()
 * does the preparation a handler may not do: it makes the folder, fixes both paths in static
 * buffers and warms up backtrace(), and only then installs the handler. The handler writes a
 * temporary, syncs it and renames it, so dying midway leaves nothing new under the final name.
 */
#include "platform/CrashReporter.h"

#include "platform/AppHome.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform::foundation {
namespace {

constexpr int kReportedSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};

// Fixed before any handler runs: a signal handler may not allocate.
char g_report_path[4096];
// The 8 spare bytes hold the ".tmp" suffix: the longest accepted path is 4095 characters, making
// 4099 plus the NUL.
char g_report_temp[4096 + 8];

// Gives up quietly on an error other than EINTR, since a handler has nobody to tell.
void write_text(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// Fills the buffer from its end, as the digits come out lowest first; 24 bytes cover a 64-bit
// value's 19 digits, sign and NUL.
void write_number(int fd, long long value) {
  char digits[24];
  char* p = digits + sizeof digits;
  *--p = '\0';
  const bool negative = value < 0;
  // Negating as unsigned keeps the lowest value, which has no positive counterpart, from
  // overflowing.
  unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                  : static_cast<unsigned long long>(value);
  // Runs at least once, so 0 prints as "0".
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *--p = '-';
  write_text(fd, p);
}

const char* signal_name(int sig) {
  switch (sig) {
  case SIGSEGV:
    return "SIGSEGV";
  case SIGABRT:
    return "SIGABRT";
  case SIGBUS:
    return "SIGBUS";
  case SIGILL:
    return "SIGILL";
  case SIGFPE:
    return "SIGFPE";
  default:
    return "UNKNOWN";
  }
}

// Async-signal-safe but for backtrace(), whose library enable() has loaded.
void on_fatal_signal(int sig) {
  const int saved = errno;
  // O_TRUNC overwrites a temporary left by an earlier crash that did not reach the rename.
  const int fd = ::open(g_report_temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    write_text(fd, "signal ");
    write_number(fd, sig);
    write_text(fd, " ");
    write_text(fd, signal_name(sig));
    write_text(fd, "\ntime ");
    write_number(fd, static_cast<long long>(::time(nullptr)));
    write_text(fd, "\nstack:\n");
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);
    ::fsync(fd);
    ::close(fd);
    ::rename(g_report_temp, g_report_path);
  }
  errno = saved;
  // SA_RESETHAND put the default action back: the process dies by the signal.
  ::raise(sig);
}

} // namespace

CrashReporter& CrashReporter::shared() {
  static auto* reporter = new CrashReporter();
  return *reporter;
}

std::string CrashReporter::pending_report_path() {
  return AppHome::caches() + "/CrashReporter/pending.crash";
}

bool CrashReporter::has_pending_report() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(pending_report_path(), ec);
}

std::optional<std::string> CrashReporter::load_pending_report(std::string* error) const {
  std::ifstream in(pending_report_path(), std::ios::binary);
  if (!in) {
    if (error) *error = "no crash report at " + pending_report_path();
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    if (error) *error = "cannot read " + pending_report_path();
    return std::nullopt;
  }
  // An empty report gives an empty string, not nullopt.
  return bytes.str();
}

void CrashReporter::purge_pending_report() {
  std::error_code ec;
  std::filesystem::remove(pending_report_path(), ec);
}

bool CrashReporter::enable(std::string* error) {
  const std::string path = pending_report_path();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // The length test must come before the copies below, which rely on it to fit.
  if (ec || path.size() >= sizeof g_report_path) {
    if (error)
      *error = "cannot make the crash report folder for " + path + (ec ? ": " + ec.message() : "");
    return false;
  }
  std::memcpy(g_report_path, path.c_str(), path.size() + 1);
  const std::string temp = path + ".tmp";
  std::memcpy(g_report_temp, temp.c_str(), temp.size() + 1);
  // The first backtrace() loads its unwinder, which allocates: not in a handler.
  void* frame[1];
  (void)::backtrace(frame, 1);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND restores the default action on entry and SA_NODEFER leaves the signal unblocked,
  // so raise() in the handler kills at once, and a second fault of the same kind there ends the
  // process instead of recursing.
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (const int sig : kReportedSignals)
    ::sigaction(sig, &action, nullptr);
  return true;
}

} // namespace platform::foundation
