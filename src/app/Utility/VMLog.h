#pragma once
// The log and assertion functions of all application code, and their writer.
//
// One switch, read at run time (the shipped configuration keeps it at 1):
// non-zero makes VMLog and VMAssert do nothing; 0 makes VMLog write to the
// platform's console and VMAssert stop the process on a false condition.
// Messages use numbered placeholders: VMLog("upload done|file=%1%|", name).

#include "foundation/VmFormat.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

class VMLogout {
public:
  // Made on first use; never destroyed. Thread-safe.
  static VMLogout& sharedInstance();

  // Writes one line to the platform's console.
  void logout_stdout(std::string_view text);
  // Appends the text and "\n" to logfilepath(); false when no file is set or
  // it cannot be opened.
  bool logout_file(std::string_view text);

  std::string logfilepath() const;
  void setLogfilepath(std::string path);

  // The switch: 1 (default) silences VMLog and VMAssert, 0 enables them.
  static int logSwitch() { return s_switch.load(std::memory_order_relaxed); }
  static void setLogSwitch(int value) { s_switch.store(value, std::memory_order_relaxed); }

private:
  VMLogout() = default;
  static inline std::atomic<int> s_switch{1};
  mutable std::mutex m_mutex;
  std::string m_logfilepath; // guarded by m_mutex
};

template <class... Args>
void VMLog(std::string_view format, const Args&... args) {
  if (VMLogout::logSwitch() != 0) return;
  VMLogout::sharedInstance().logout_stdout(VM::format(format, args...));
}

// With the switch at 0, a false condition stops the process as the
// platform's assertion failure does, naming the function "VMAssert", the
// text "condition" and this module's own place; otherwise returns.
void VMAssert(bool condition);
