#pragma once
// An HTTP response head as a client reads it from a server, with the status
// code kept as the number that was sent. Poco's HTTPResponse stores the code
// in an enumeration whose values stop at 511: a broken or hostile server's
// "HTTP/1.1 809 OK" or "599" would be held there out of range, and reading it
// back is undefined. This head is read the same way, line by line, but a
// code that is not three digits from 100 to 599 makes the head unreadable
// (Poco::Net::MessageException, as any malformed head), and 512..599 are kept
// as 500 in the enumeration; code() answers the number itself.
//
// Header-only; users link Poco::Net. Pass it to
// HTTPClientSession::receiveResponse in place of a Poco::Net::HTTPResponse.

#include <Poco/Ascii.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>

#include <istream>
#include <string>

namespace VM {

class VmHttpResponse : public Poco::Net::HTTPResponse {
public:
  // The status code the server sent; 0 before a head was read.
  int code() const { return m_code; }

  void read(std::istream& in) override {
    static constexpr int kEof = std::char_traits<char>::eof();
    static constexpr size_t kMaxVersion = 8;
    static constexpr size_t kMaxReason = 512;
    std::string version;
    std::string status;
    std::string reason;
    int ch = in.get();
    if (in.bad()) throw Poco::Net::NetException("Error reading HTTP response header");
    if (ch == kEof) throw Poco::Net::NoMessageException();
    while (Poco::Ascii::isSpace(ch)) ch = in.get();
    if (ch == kEof) throw Poco::Net::MessageException("No HTTP response header");
    while (!Poco::Ascii::isSpace(ch) && ch != kEof && version.size() < kMaxVersion) {
      version += static_cast<char>(ch);
      ch = in.get();
    }
    if (!Poco::Ascii::isSpace(ch)) throw Poco::Net::MessageException("Invalid HTTP version string");
    while (Poco::Ascii::isSpace(ch)) ch = in.get();
    while (!Poco::Ascii::isSpace(ch) && ch != kEof && status.size() < 3) {
      status += static_cast<char>(ch);
      ch = in.get();
    }
    if (!Poco::Ascii::isSpace(ch)) throw Poco::Net::MessageException("Invalid HTTP status code");
    while (Poco::Ascii::isSpace(ch) && ch != '\r' && ch != '\n' && ch != kEof) ch = in.get();
    while (ch != '\r' && ch != '\n' && ch != kEof && reason.size() < kMaxReason) {
      reason += static_cast<char>(ch);
      ch = in.get();
    }
    if (!Poco::Ascii::isSpace(ch)) throw Poco::Net::MessageException("HTTP reason string too long");
    if (ch == '\r') ch = in.get();
    if (ch != '\n') throw Poco::Net::MessageException("Unterminated HTTP response line");
    int code = 0;
    for (const char c : status) {
      if (c < '0' || c > '9') throw Poco::Net::MessageException("Invalid HTTP status code");
      code = code * 10 + (c - '0');
    }
    if (status.size() != 3 || code < 100 || code > 599) throw Poco::Net::MessageException("Invalid HTTP status code");
    Poco::Net::MessageHeader::read(in);
    ch = in.get();
    while (ch != '\n' && ch != kEof) ch = in.get();
    setVersion(version);
    setStatus(static_cast<HTTPStatus>(code <= 511 ? code : 500));
    setReason(reason);
    m_code = code;
  }

private:
  int m_code = 0;
};

} // namespace VM
