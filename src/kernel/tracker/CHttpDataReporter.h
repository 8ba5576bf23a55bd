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

// Owns one HTTP client session for a host and port.
class CHttpBase {
public:
  CHttpBase(const std::string& host, uint16_t port);
  virtual ~CHttpBase();
  // 0 when the request went out, -1 when the HTTP library failed.
  int SendGet(const std::string& target);

private:
  std::unique_ptr<Poco::Net::HTTPClientSession> m_session;
};

class CHttpDataReporter : public CHttpBase, public CJobBase {
public:
  CHttpDataReporter(const std::string& host, uint16_t port, std::string line, uint64_t retry_limit);
  int Run() override;

private:
  std::string m_line;
};
