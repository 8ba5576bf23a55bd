/*
 * Splits a URL in one pass from left to right, with pos marking the first unread character:
 * scheme, host, port, then path. Host and path stay views into the URL until the syntax checks
 * have passed, and copy_out then writes them to the caller's buffers.
 */
#include "kernel/common/CVmUrlParser.h"

namespace {

constexpr uint16_t kDefaultPort = 80;
constexpr size_t kMaxPortDigits = 6;
constexpr uint32_t kMaxPort = 65535;

bool is_host_char(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'.' || c == L'-';
}

// Copies `text` terminated into `out`; false when it does not fit.
bool copy_out(std::wstring_view text, wchar_t* out, size_t capacity) {
  // Capacity 0 is tested before the subtraction, which would otherwise wrap to a huge limit.
  if (out == nullptr || capacity == 0 || text.size() > capacity - 1) return false;
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  return true;
}

} // namespace

int CVmUrlParser::split(std::wstring_view url, wchar_t* host, size_t host_capacity, uint16_t& port,
                        wchar_t* path, size_t path_capacity) {
  port = kDefaultPort;
  size_t pos = 0;
  const size_t scheme = url.find(L"://");
  if (scheme != std::wstring_view::npos && scheme < url.find(L'/')) pos = scheme + 3;

  const size_t host_begin = pos;
  while (pos < url.size() && is_host_char(url[pos]))
    ++pos;
  const std::wstring_view host_text = url.substr(host_begin, pos - host_begin);
  if (host_text.empty()) return -1;

  if (pos < url.size() && url[pos] == L':') {
    ++pos;
    uint32_t value = 0;
    size_t digits = 0;
    // Stopping at six digits bounds the value at 999999; a seventh digit stays unread and fails
    // the "/" test below.
    while (pos < url.size() && digits < kMaxPortDigits && url[pos] >= L'0' && url[pos] <= L'9') {
      value = value * 10 + static_cast<uint32_t>(url[pos] - L'0');
      ++digits;
      ++pos;
    }
    // A port past 65535 is refused: cut to 16 bits it named another port.
    if (digits == 0 || value > kMaxPort) return -1;
    port = static_cast<uint16_t>(value);
  }

  if (pos >= url.size() || url[pos] != L'/') return -1;
  const size_t query = url.find(L'?', pos);
  const std::wstring_view path_text =
      url.substr(pos, (query == std::wstring_view::npos ? url.size() : query) - pos);

  if (!copy_out(host_text, host, host_capacity)) return -1;
  if (!copy_out(path_text, path, path_capacity)) return -1;
  return 0;
}
