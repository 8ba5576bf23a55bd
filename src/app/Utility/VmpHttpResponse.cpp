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
  m_isReadResponseHeadersFinished = false;
}

bool VmpHttpResponse::isFollowedRedirect() const {
  if (!isRedirectUrl()) return false;
  // libcurl takes any header line that starts with "Location:" (any letter
  // case) and follows the text after that colon, blanks trimmed, unless it
  // is empty. Split here at the first ": ", such a line is either "location"
  // with its value, or a name that starts "location:" (then libcurl's text
  // holds at least the ": " that followed, and is never empty).
  for (const auto& [name, value] : m_headers) {
    if (name.size() < 8) continue;
    bool same = true;
    for (size_t i = 0; i < 8 && same; ++i) same = std::tolower(static_cast<unsigned char>(name[i])) == "location"[i];
    if (!same) continue;
    if (name.size() == 8 && value.find_first_not_of(" \t") != std::string::npos) return true;
    if (name.size() > 8 && name[8] == ':') return true;
  }
  return false;
}

std::optional<std::string> VmpHttpResponse::followedUrl() const {
  for (const auto& [name, value] : m_headers) {
    if (name.size() != 8) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = std::tolower(static_cast<unsigned char>(name[i])) == "location"[i];
    if (same) return m_baseUrl.empty() ? vmpAbsoluteUrl(value) : vmpResolveUrl(m_baseUrl, value);
  }
  return std::nullopt;
}

VmpHttpResponse VmpHttpResponse::copy() const {
  VmpHttpResponse c = *this;
  c.m_redirectUrl.reset();
  return c;
}
