#pragma once
// tuner_query_session: one locator query over HTTP/1.1: "GET" of the URL's
// path and query, no further headers, 10 s time-out. The host name is looked
// up through the kernel's resolver (ended at once by a stop). Owned by its
// reactor, used on the reactor's thread.

#include <cstdint>
#include <string>

class tuner_query_session {
public:
  static constexpr int kTimeoutSeconds = 10;
  // Result of an exchange that ended without a status (no connection, name
  // not resolved, no answer in time, a broken answer).
  static constexpr int kNoStatus = -1;
  // Result for a URL without a path: no request is made.
  static constexpr int kEmptyPath = 81;
  // A 200 body larger than this is cut off and refused as unreadable: the
  // body is buffered whole, and a runaway answer would take the memory.
  static constexpr size_t kMaxBody = 1024 * 1024;

  // The HTTP status (the body of a 200 in `body`), kEmptyPath or kNoStatus.
  int query(const std::string& url, std::string& body);
};
