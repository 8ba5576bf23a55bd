#include "kernel/common/VmSystem.h"

#include <Poco/Event.h>

#include <cerrno>

void event_wait(Poco::Event* event) {
  if (event == nullptr) return;
  try {
    event->wait();
  } catch (...) {
    // A failed wait is not the caller's concern: it goes on as if signalled.
  }
}

int last_errno() { return errno; }

const std::string& empty_string() {
  static const std::string kEmpty;
  return kEmpty;
}

const std::wstring& empty_wstring() {
  static const std::wstring kEmpty;
  return kEmpty;
}
