/*
 * Captures a dying process's state in an in-flight file and, on a later launch, turns that text
 * into a zipped log. setDefaultCrashHandler fills the header buffer and opens the descriptor
 * before it installs the handlers, which read them without locking. The signal path uses prepared
 * bytes, stack buffers and direct writes, while the terminate path builds strings and ends in
 * abort. One atomic flag lets whichever path comes first do the writing. collectPreviousCrash
 * belongs before installation, so that it reads a file no handler is appending to.
 */
#include "app/CommonService/VMCrashHandler.h"

#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/IdentifierAddition.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VMUtility_UDID.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <typeinfo>

extern "C" int main(int, char**);

namespace {

std::atomic<int> g_reported{0};
std::atomic<int> g_terminated{0};
// Stays -1 when the open fails; both handlers then write nothing.
int g_fd = -1;              // the in-flight file, opened at installation
char g_header[2048];        // "\nDev:...Ver:\n<version>\nDate:\n", prepared at installation
size_t g_headerSize = 0;
std::once_flag g_installed;

// A lock-based atomic could deadlock if the signal interrupted the thread holding its lock.
static_assert(std::atomic<int>::is_always_lock_free, "the crash flags must be usable in a signal handler");

// write() may take only part of the data, so the loop moves past what was accepted; an error or a
// zero return ends it silently.
void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

// Decimal digits into `out` (zero-padded to `width`); signal-safe.
char* putNumber(char* out, long value, int width) {
  char digits[24];
  int n = 0;
  bool negative = value < 0;
  unsigned long v = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
  // Digits come out lowest first and are reversed at the end. The body runs at least once so that
  // 0 gets a digit; 7 with width 2 is held as "70" and written as "07".
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && n < 20);
  while (n < width) digits[n++] = '0';
  if (negative) *out++ = '-';
  while (n) *out++ = digits[--n];
  // The end pointer lets formatUtc chain its fields; no terminating zero is written.
  return out;
}

// "yyyy-MM-ddTHH:mm:ss+0000" of `t` in UTC, without the C library's time
// functions (not safe in a signal handler).
void formatUtc(std::time_t t, char* out) {
  long days = static_cast<long>(t / 86400);
  long rest = static_cast<long>(t % 86400);
  // Division truncates toward zero, so times before 1970 need a shift: -1 gives day 0 and rest -1,
  // corrected to day -1 and 86399, which is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
  days += 719468;
  // An era is 400 years, or 146097 days, with years starting on 1 March so that the leap day comes
  // last. For t = 0, day 719468 gives era 4, day of era 135080 and year of era 369.
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  // March is month 0 here, so January and February belong to the next civil year: t = 0 has day of
  // year 306 and mp 10, which gives month 1, and 1969 becomes 1970.
  const long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char* p = putNumber(out, y, 4);
  *p++ = '-';
  p = putNumber(p, m, 2);
  *p++ = '-';
  p = putNumber(p, d, 2);
  *p++ = 'T';
  p = putNumber(p, rest / 3600, 2);
  *p++ = ':';
  p = putNumber(p, rest / 60 % 60, 2);
  *p++ = ':';
  p = putNumber(p, rest % 60, 2);
  // Six bytes include the terminating zero, which writeText's strlen needs.
  std::memcpy(p, "+0000", 6);
}

// Collects hex digits lowest first, then reverses them: 0x1a3 is buffered as "3a1" and written as
// "1a3".
void writeHex(int fd, unsigned long value) {
  char buffer[32];
  int n = 0;
  do {
    const int digit = static_cast<int>(value & 0xF);
    buffer[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value >>= 4;
  } while (value && n < 31);
  char out[32];
  for (int i = 0; i < n; ++i) out[i] = buffer[n - 1 - i];
  writeAll(fd, out, static_cast<size_t>(n));
}

// backtrace_symbols_fd writes straight to the descriptor, whereas backtrace_symbols would call
// malloc. Stacks deeper than 128 frames are cut off.
void writeCallStack(int fd) {
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, n, fd);
}

// The crash is marked before anything is written, so another fatal signal during the write, or the
// abort that ends onTerminate, goes straight to the raise.
extern "C" void onFatalSignal(int signal) {
  if (!VMCrashHandler::checkAndMakCrashHasReported() && g_fd >= 0) {
    writeAll(g_fd, g_header, g_headerSize);
    char date[40];
    // The date is UTC here but local time in exception logs, because localtime_r is not
    // async-signal-safe.
    formatUtc(::time(nullptr), date);
    writeText(g_fd, date);
    writeText(g_fd, "\n\nSIGIN:\n");
    writeText(g_fd, VMCrashHandler::signalName(signal));
    writeText(g_fd, "\nmain function address:\n0x");
    writeHex(g_fd, reinterpret_cast<unsigned long>(&main));
    writeText(g_fd, "\n\nCallStackSymbols:\n");
    writeCallStack(g_fd);
    writeText(g_fd, "\n\n");
    ::fsync(g_fd);
  }
  // The handler was installed with SA_RESETHAND: the default action is back,
  // and the re-raised signal is delivered as soon as this handler returns.
  ::raise(signal);
}

// Rethrows the active exception to learn its type and message. If terminate was called with none
// active, the name stays "unknown" and the reason empty.
void onTerminate() {
  if (!VMCrashHandler::checkAndMakCrashHasReported() && g_fd >= 0) {
    std::string name = "unknown";
    std::string reason;
    if (auto current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        const char* mangled = typeid(e).name();
        int status = 0;
        char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        name = (status == 0 && demangled) ? demangled : mangled;
        std::free(demangled);
        reason = e.what();
      } catch (...) {
        name = "non-standard exception";
      }
    }
    const auto date = platform::Clock::current()->wall_now();
    // With an empty call stack the text ends in two newlines; the write below leaves them off so
    // that the frames follow their heading directly.
    std::string text = VMCrashHandler::createCrashLogWithException(name, reason, "", date);
    // The call stack comes last, written straight to the file.
    writeAll(g_fd, text.data(), text.size() - 2);
    writeCallStack(g_fd);
    writeText(g_fd, "\n\n");
    ::fsync(g_fd);
  }
  // Raises SIGABRT; onFatalSignal, if installed, finds the crash already marked and adds no second
  // log.
  std::abort();
}

std::string folderPath() {
  auto paths = VMLocalFilePathManager::sharedInstance();
  paths->createCrashLogSavingDirectory();
  return paths->crashLogSavingPath();
}

std::string inflightPath() { return folderPath() + "/" + VMCrashHandler::kInflightName; }

std::string dateText(const platform::foundation::Date& date, const char* format) {
  const auto t = static_cast<std::time_t>(std::floor(date.seconds_since_1970));
  std::tm local{};
  ::localtime_r(&t, &local);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

} // namespace

const char* VMCrashHandler::signalName(int signal) {
  switch (signal) {
  case SIGILL:
    return "SIGILL";
  case SIGABRT:
    return "SIGABRT";
  case SIGBUS:
    return "SIGBUS";
  case SIGSEGV:
    return "SIGSEGV";
  default:
    return "UNKNOWN";
  }
}

std::string VMCrashHandler::currentTimeString(const platform::foundation::Date& date, bool forName) {
  return dateText(date, forName ? "%Y%m%d%H%M%S" : "%Y-%m-%dT%H:%M:%S%z");
}

// The date must stay last: setDefaultCrashHandler cuts it off by its length to get the prepared
// header.
std::string VMCrashHandler::crashHeader(const platform::foundation::Date& date) {
  return "\nDev:\n" + IdentifierAddition::dev() + "\nfudid:\n" + VMUtility_UDID::udid() + "\nmac:\n" +
         IdentifierAddition::macaddress().value_or("") + "\nVer:\n" + VmpReportInterface::sharedInstance()->productVer() +
         "\nDate:\n" + currentTimeString(date, false);
}

std::string VMCrashHandler::createCrashLogWithException(const std::string& name, const std::string& reason,
                                                        const std::string& callStack,
                                                        const platform::foundation::Date& date) {
  char address[32];
  std::snprintf(address, sizeof address, "0x%0lx", reinterpret_cast<unsigned long>(&main));
  return crashHeader(date) + "\n\nName:\n" + name + "\nmain function address:\n" + address + "\n\nReason:\n" + reason +
         "\n\nCallStackSymbols:\n" + callStack + "\n\n";
}

// exchange tests and marks in one step, so of two threads crashing together just one gets false
// and writes.
bool VMCrashHandler::checkAndMakCrashHasReported() {
  if (g_terminated.load() != 0) return true;
  return g_reported.exchange(1) != 0;
}

void VMCrashHandler::appTerminated() { g_terminated.store(1); }

std::string VMCrashHandler::generateCrashFileName(const platform::foundation::Date& date) {
  const std::string client = VmpReportInterface::sharedInstance()->clientType();
  const std::string prefix = client == "iphone" ? "iPhone" : client == "iphonevip" ? "iPhoneVip" : "iPad";
  // The count helps to keep logs of the same second apart: with two files besides the in-flight
  // one, the name ends in "_2.log".
  size_t entries = 0;
  for (const auto& name : VMUtility_File::GetAllFiles(folderPath()).value_or(std::vector<std::string>{}))
    if (name != kInflightName) ++entries;
  std::string name = prefix + "_" + VmpReportInterface::sharedInstance()->productVer() + "_" + VMUtility_UDID::udid() +
                     "_" + currentTimeString(date, true) + "_" + std::to_string(entries);
  std::string clean;
  for (char c : name)
    if (c != ':' && c != ' ') clean += c;
  return clean + ".log";
}

std::optional<std::string> VMCrashHandler::saveCrashLog(const std::string& content,
                                                        const platform::foundation::Date& date) {
  const std::string path = VMLocalFilePathManager::sharedInstance()->crashLogFullFileName(generateCrashFileName(date));
  if (path.empty()) return std::nullopt;
  // An existing file is not overwritten. The result of the write is not used; the existence check
  // after it decides.
  if (!VMUtility_File::fileExistsAtPath(path)) platform::foundation::AtomicFile::write(path, content);
  if (!VMUtility_File::fileExistsAtPath(path)) return std::nullopt;
  const auto zip = VMUtility_File::compressFileToZip(path);
  if (!zip || !VMUtility_File::fileExistsAtPath(*zip)) return std::nullopt;
  VMUtility_File::deleteFile(path);
  return zip;
}

std::optional<std::string> VMCrashHandler::saveCrashLogFromCache(const std::string& data,
                                                                 const platform::foundation::Date& date) {
  return saveCrashLog(data, date);
}

// An absent or empty in-flight file means there is nothing to collect: installation creates it
// empty, and a saved text is truncated away, not deleted.
bool VMCrashHandler::collectPreviousCrash() {
  const std::string path = inflightPath();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return false;
  const auto text = platform::foundation::AtomicFile::read(path);
  // Named after the crash: the time the file was last written.
  const platform::foundation::Date when{static_cast<double>(st.st_mtime)};
  bool saved = false;
  if (text && !text->empty()) saved = saveCrashLog(*text, when).has_value();
  // The text is kept when it could not be saved; a later launch tries again.
  if (saved) ::truncate(path.c_str(), 0);
  return saved;
}

void VMCrashHandler::setDefaultCrashHandler() {
  std::call_once(g_installed, [] {
    const auto now = platform::Clock::current()->wall_now();
    std::string header = crashHeader(now);
    header.resize(header.size() - currentTimeString(now, false).size()); // the date is written at the crash
    g_headerSize = std::min(header.size(), sizeof g_header);
    std::memcpy(g_header, header.data(), g_headerSize);
    // Appending puts a new crash after any text that an earlier launch failed to save.
    g_fd = ::open(inflightPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // backtrace() loads its unwinder on first use; do that now, not in a handler.
    void* warm[4];
    ::backtrace(warm, 4);

    // Set before the marker check, so uncaught exceptions are still logged when the marker file
    // keeps the signal handlers out.
    std::set_terminate(onTerminate);
    const std::string marker = VMUtility_File::iOSDocumentDirectory() + "/" + kNeedSysCrashName;
    if (VMUtility_File::fileExistsAtPath(marker)) return;
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGABRT, SIGILL, SIGSEGV, SIGBUS}) ::sigaction(signal, &action, nullptr);
  });
}
