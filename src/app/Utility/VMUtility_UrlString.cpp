/*
 * Builds and edits query strings as plain text, without parsing the URL into parts. Values become
 * text through textOfValue and are then escaped, while keys are written unescaped; reading a
 * parameter gives its value back still escaped. Parameters are found by searching for the
 * separator, the key and "=" together.
 */
#include "app/Utility/VMUtility_UrlString.h"

#include "app/Utility/VMURLArgs.h"

#include <charconv>

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Counts matches that do not overlap. The needle must not be empty, or the search would never move
// on; the caller's needle holds at least a separator and "=".
size_t count_of(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

} // namespace

std::string VMUtility_UrlString::textOfValue(const pf::Value& value) {
  if (const auto* s = value.if_string()) return *s;
  if (const auto* i = value.if_int()) return std::to_string(*i);
  if (const auto* b = value.if_bool()) return *b ? "1" : "0";
  if (const auto* d = value.if_double()) {
    char buffer[64];
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // double, 1.5 as "1.5". It adds no terminator, so result.ptr marks the end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
    return std::string(buffer, result.ptr);
  }
  return value.description();
}

std::optional<std::string> VMUtility_UrlString::entityTextOfValue(const pf::Value& value) {
  if (const auto* s = value.if_string()) {
    const auto b = s->find_first_not_of(" \t");
    // A text of blanks alone is present but empty, which differs from the nullopt given for lists
    // and objects.
    if (b == std::string::npos) return std::string();
    return s->substr(b, s->find_last_not_of(" \t") - b + 1);
  }
  if (value.is_number()) return textOfValue(value);
  return std::nullopt;
}

std::string VMUtility_UrlString::urlWithJointUrl(std::string_view url, const pf::Dictionary& params) {
  std::string out(url);
  bool first = true;
  // Looked up once in the original URL: "p" with a=1 and b=2 gives "p?a=1&b=2", while "p?x=1"
  // gives "p?x=1&a=1&b=2".
  const bool has_query = url.find('?') != std::string_view::npos;
  for (const auto& [key, value] : params) { // std::map keeps byte order: case-sensitive ascending
    out += (first && !has_query) ? '?' : '&';
    first = false;
    out += key;
    out += '=';
    out += urlArgs_stringByEscapingForURLArgument(textOfValue(value));
  }
  return out;
}

std::string& VMUtility_UrlString::addKeyValueToURL(std::string_view key, std::string_view value, std::string& url) {
  if (key.empty()) return url;
  const std::string k(key);
  const std::string v = urlArgs_stringByEscapingForURLArgument(value);
  if (url.find('?') == std::string::npos) {
    url += "?" + k + "=" + v;
    return url;
  }
  if (ends_with(url, "?")) {
    url += k + "=" + v;
    return url;
  }
  // Anchored on the separator so that "xa=" is not taken for "a=".
  if (ends_with(url, "?" + k + "=") || ends_with(url, "&" + k + "=")) {
    url += v;
    return url;
  }
  for (const char* sep : {"&", "?"}) {
    const std::string present = sep + k + "=";
    if (url.find(present) == std::string::npos) continue;
    // For key "a" in "p?a=&b=2" the match is at 1 and the value goes in at 1 + 3 = 4, directly
    // after "=". When no empty slot is found the URL stays as it is.
    const size_t empty = url.find(present + "&");
    if (empty != std::string::npos) url.insert(empty + present.size(), v);
    return url;
  }
  url += (ends_with(url, "&") ? "" : "&") + k + "=" + v;
  return url;
}

std::optional<std::string> VMUtility_UrlString::getURLParamValueWithKey(std::string_view url, std::string_view key) {
  std::string needle = "&" + std::string(key) + "=";
  size_t n = count_of(url, needle);
  // The first parameter follows "?" rather than "&", so that form is tried when the other is not
  // found.
  if (n == 0) {
    needle[0] = '?';
    n = count_of(url, needle);
  }
  if (n != 1) return std::nullopt;
  const size_t start = url.find(needle) + needle.size();
  // In "p?a=5&b=6" the value of "a" runs from 4 to 5 and gives "5". The last parameter has no "&"
  // after it and runs to the end of the URL.
  const size_t end = url.find('&', start);
  return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}
