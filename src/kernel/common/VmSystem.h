#pragma once
// Small system helpers: waiting on an event, the thread's last error number,
// and the empty values this platform answers where others read a version or
// name from the operating system.

#include <string>

namespace Poco {
class Event;
}

// Blocks until `event` is set. A null event returns at once; a failure of the
// wait itself is swallowed (the caller proceeds as if the event was set).
void event_wait(Poco::Event* event);

// The calling thread's last system error number (errno).
int last_errno();

// Empty texts, returned where this platform has no value to give.
const std::string& empty_string();
const std::wstring& empty_wstring();
