#include "kernel/tracker/CHttpDataReporter.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>

#include <exception>

CHttpBase::CHttpBase(const std::string& host, uint16_t port)
    : m_session(std::make_unique<Poco::Net::HTTPClientSession>(host, port)) {}

CHttpBase::~CHttpBase() = default;

int CHttpBase::SendGet(const std::string& target) {
  try {
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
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
  if (SendGet(m_line) == -1) {
    Retry();
    return 0;
  }
  return 1;
}
