/*
 * One process-wide writer sends text to the console or appends it to a file, and a single mutex
 * guards both the path and the file writes.
 */
#include "app/Utility/VMLog.h"

#include "platform/PlatformLog.h"

#include <cstdlib>
#include <fstream>

VMLogout& VMLogout::sharedInstance() {
  static auto* instance = new VMLogout();
  return *instance;
}

void VMLogout::logout_stdout(std::string_view text) { platform::PlatformLog::write(text); }

bool VMLogout::logout_file(std::string_view text) {
  // Fetched before the lock below, because logfilepath() takes the same non-recursive mutex and
  // would lock it twice.
  const std::string path = logfilepath();
  if (path.empty()) return false;
  std::lock_guard lock(m_mutex); // one writer at a time keeps lines whole
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return false;
  out << text << '\n';
  // Flushed here so that a failed write shows in the result instead of being lost when the stream
  // closes.
  return static_cast<bool>(out.flush());
}

std::string VMLogout::logfilepath() const {
  std::lock_guard lock(m_mutex);
  return m_logfilepath;
}

void VMLogout::setLogfilepath(std::string path) {
  std::lock_guard lock(m_mutex);
  m_logfilepath = std::move(path);
}

void VMAssert(bool condition) {
  if (condition || VMLogout::logSwitch() != 0) return;
  VMLogout::sharedInstance().logout_stdout(
      VM::format("*** Assertion failure in %1%(), %2%:%3%: %4%", "VMAssert", __FILE__, __LINE__, "condition"));
  std::abort();
}
