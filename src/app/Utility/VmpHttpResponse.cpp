#include "app/Utility/VmpHttpResponse.h"

#include "app/Utility/VmpCurlHandles.h"

#include <cctype>
#include <charconv>

namespace {

// The integer value of the leading digits (after optional spaces and sign), 0 when none.
int64_t leadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int64_t value = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  std::from_chars(first, last, value);
  return value;
}

} // namespace

bool VmpHttpResponse::parseStatusLine(std::string_view line) {
  if (line.size() <= 13) return false;
  // "HTTP/d.d ddd ": libcurl reads the status leniently (any blanks before
  // the code), and follows a redirect whose status this parser did not see:
  // the next answer's status line and headers then went into the body. A
  // line of another shape fails the transfer instead.
  const auto digit = [&](size_t i) { return line[i] >= '0' && line[i] <= '9'; };
  if (line.substr(0, 5) != "HTTP/" || !digit(5) || line[6] != '.' || !digit(7) || line[8] != ' ' || !digit(9) ||
      !digit(10) || !digit(11) || line[12] != ' ')
    return false;
  m_version = protocolVersionFromString(line.substr(0, 8));
  m_statusCode = static_cast<int32_t>(leadingInteger(line.substr(9, 3)));
  m_message = std::string(line.substr(13));
  return true;
}

int32_t VmpHttpResponse::protocolVersionFromString(std::string_view text) { return text == "HTTP/1.0" ? 0 : 1; }

bool VmpHttpResponse::parseHeaderLine(std::string_view line) {
  if (line.empty()) return false;
  const size_t split = line.find(": ");
  if (split == std::string_view::npos) return false;
  // libcurl follows the first "Location:" line of the answer (any letter
  // case) whose text after the colon is not blank; a later one, blank or
  // not, changes nothing.
  if (!m_followedLocation && line.size() > 9) {
    bool same = true;
    for (size_t i = 0; i < 9 && same; ++i) same = std::tolower(static_cast<unsigned char>(line[i])) == "location:"[i];
    if (same) {
      std::string_view text = line.substr(9);
      const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
      while (!text.empty() && blank(text.front())) text.remove_prefix(1);
      while (!text.empty() && blank(text.back())) text.remove_suffix(1);
      if (!text.empty()) m_followedLocation = std::string(text);
    }
  }
  std::string name(line.substr(0, split));
  std::string value(line.substr(split + 2));
  if (name == "Content-Length") m_contentLength = leadingInteger(value);
  if (name == "location") m_redirectUrl = m_baseUrl.empty() ? vmpAbsoluteUrl(value) : vmpResolveUrl(m_baseUrl, value);
  m_headers[std::move(name)] = std::move(value);
  return true;
}

void VmpHttpResponse::reset() {
  m_statusCode = 0;
  m_message.clear();
  m_headers.clear();
  m_contentLength = 0;
  m_redirectUrl.reset();
  m_followedLocation.reset();
  m_isReadResponseHeadersFinished = false;
}

bool VmpHttpResponse::isFollowedRedirect() const { return isRedirectUrl() && m_followedLocation.has_value(); }

std::optional<std::string> VmpHttpResponse::followedUrl() const {
  if (!m_followedLocation) return std::nullopt;
  return m_baseUrl.empty() ? vmpAbsoluteUrl(*m_followedLocation) : vmpResolveUrl(m_baseUrl, *m_followedLocation);
}

VmpHttpResponse VmpHttpResponse::copy() const {
  VmpHttpResponse c = *this;
  c.m_redirectUrl.reset();
  return c;
}
