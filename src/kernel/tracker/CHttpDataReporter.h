#pragma once
// The job that sends one "/PC/" report line as an HTTP GET (the line is the
// request target, unchanged) to the HTTP statistics server. One attempt: a
// failure drops the line; the response is not read. Runs on the HTTP
// reporter's reactor thread; the connection closes when the job is deleted.

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/tracker/CJobBase.h"

namespace Poco::Net {
class HTTPClientSession;
}

// Owns one HTTP client session for a host and port. The host name is looked
// up through the kernel's resolver (bounded, and ended at once by a stop),
// never by the HTTP library: its own lookup held the reporter's thread, and
// the kernel stop that joins it, for as long as an unanswering DNS server made
// it wait (about 20 s). Connecting, sending and receiving have a time-out too.
class CHttpBase {
public:
  static constexpr int kTimeoutSeconds = 5;

  CHttpBase(const std::string& host, uint16_t port);
  virtual ~CHttpBase();
  // 0 when the request went out; -1 when the host has no address or the
  // HTTP library failed.
  int SendGet(const std::string& target);

private:
  std::string m_host;
  uint16_t m_port;
  std::unique_ptr<Poco::Net::HTTPClientSession> m_session; // made at the first address found
};

class CHttpDataReporter : public CHttpBase, public CJobBase {
public:
  CHttpDataReporter(const std::string& host, uint16_t port, std::string line, uint64_t retry_limit);
  int Run() override;

private:
  std::string m_line;
};
