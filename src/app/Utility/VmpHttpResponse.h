#pragma once
// The status line and headers of one HTTP response, cut from the byte stream
// libcurl hands the request (status line, header lines and blank line each in
// a call of their own). The parser is strict on purpose: a status line needs
// a reason phrase and a header line needs "Name: value"; anything else is
// refused and ends the transfer.
//
// Written on the transfer's thread; read by callers inside the request's
// synchronous reports or after its result. Not synchronised.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class VmpHttpResponse {
public:
  using Headers = std::map<std::string, std::string>;

  // Parses "HTTP/1.1 200 OK"; false for lines of 13 characters or fewer.
  bool parseStatusLine(std::string_view line);
  // 0 for exactly "HTTP/1.0", 1 for any other protocol text.
  static int32_t protocolVersionFromString(std::string_view text);
  // Parses "Name: value" (first ": " splits); false when there is none.
  bool parseHeaderLine(std::string_view line);
  bool isRedirectUrl() const { return m_statusCode >= 300 && m_statusCode <= 399; }
  // A redirect libcurl follows: a 3xx status with a header line that starts
  // "Location:" (any letter case) followed by some text that is not blank;
  // the first such line is the target.
  // Any other 3xx (a 304 to a conditional request, a 300 or 302 without a
  // target) is the final answer.
  bool isFollowedRedirect() const;
  // An interim answer (100 Continue and the like): its headers end with a
  // blank line that is not the end of the final headers.
  bool isInterim() const { return m_statusCode >= 100 && m_statusCode <= 199; }
  // Clears what was parsed; the base URL stays.
  void reset();
  // A copy of everything but the redirect URL.
  VmpHttpResponse copy() const;

  // The URL this response answers. A relative "location" is resolved against
  // it, as the redirect that follows resolves it; without one only absolute
  // targets are taken.
  void setBaseUrl(std::string url) { m_baseUrl = std::move(url); }
  const std::string& baseUrl() const { return m_baseUrl; }
  // Where a redirect goes: the text of the first "Location:" line in any
  // letter case that is not blank, trimmed (as libcurl follows it), resolved
  // against the base URL; nullopt when there is none.
  std::optional<std::string> followedUrl() const;

  bool isReadResponseHeadersFinished() const { return m_isReadResponseHeadersFinished; }
  void setIsReadResponseHeadersFinished(bool value) { m_isReadResponseHeadersFinished = value; }
  int32_t statusCode() const { return m_statusCode; }
  int32_t version() const { return m_version; }
  const std::string& message() const { return m_message; }
  const Headers& headers() const { return m_headers; }
  // From the header named exactly "Content-Length", else 0.
  int64_t contentLength() const { return m_contentLength; }
  // From the header named exactly "location", resolved against the base URL;
  // nullopt when absent or not a URL.
  const std::optional<std::string>& redirectUrl() const { return m_redirectUrl; }

private:
  bool m_isReadResponseHeadersFinished = false;
  int32_t m_statusCode = 0;
  int32_t m_version = 1;
  std::string m_message;
  Headers m_headers;
  int64_t m_contentLength = 0;
  std::optional<std::string> m_redirectUrl;
  std::optional<std::string> m_followedLocation; // as libcurl takes it, unresolved
  std::string m_baseUrl;
};
