/*
 * Sends a GET and reports only whether it went out. The session is created at the first successful
 * lookup and then kept, so a later SendGet on the same object skips the resolver. The job turns a
 * failure into a counted retry and tries again on its next step, without consulting the back-off
 * interval.
 */
#include "kernel/tracker/CHttpDataReporter.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Timespan.h>

#include <exception>

#include "kernel/common/VmNet.h"

CHttpBase::CHttpBase(const std::string& host, uint16_t port) : m_host(host), m_port(port) {}

CHttpBase::~CHttpBase() = default;

int CHttpBase::SendGet(const std::string& target) {
  try {
    if (!m_session) {
      const uint32_t address = resolve_host(m_host);
      if (address == 0) return -1;
      m_session = std::make_unique<Poco::Net::HTTPClientSession>(ip_to_string(address), m_port);
      m_session->setTimeout(Poco::Timespan(kTimeoutSeconds, 0));
    }
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    request.setHost(m_host, m_port); // the name, as the session would have sent it
    m_session->sendRequest(request);
    return 0;
  } catch (const std::exception&) {
    // Poco's exceptions and any other send failure count as a failed attempt.
    return -1;
  }
}

CHttpDataReporter::CHttpDataReporter(const std::string& host, uint16_t port, std::string line,
                                     uint64_t retry_limit)
    : CHttpBase(host, port), m_line(std::move(line)) {
  SetMaxRetryCount(retry_limit);
}

int CHttpDataReporter::Run() {
  if (RetryExhausted()) return 1;
  // With a limit of 0, the first failure raises the count to 1 and the next Run drops the line
  // without sending.
  if (SendGet(m_line) == -1) {
    Retry();
    return 0;
  }
  return 1;
}
