/*
 * Picks single values out of the first HTTP answer in a text buffer without copying it. head_end
 * comes first: the position it returns is what the other readers use to tell a header from body
 * bytes that merely look like one. They search for fixed, case-sensitive text, and the numbers
 * they find go through parse_decimal, so signs, blanks and empty text are refused in one place.
 */
#include "kernel/source/VmHttpAnswer.h"

namespace VM::http_answer {

std::optional<size_t> head_end(std::string_view buffer) {
  const size_t pos = buffer.find("\r\n\r\n");
  if (pos == std::string_view::npos) return std::nullopt;
  return pos;
}

std::optional<int64_t> parse_decimal(std::string_view text) {
  // Eighteen digits give at most 999999999999999999, which fits int64_t, so the loop below can't
  // overflow and needs no check.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

int64_t content_length(std::string_view buffer, size_t head_end) {
  static constexpr std::string_view kKey = "Content-Length: ";
  const size_t key = buffer.find(kKey);
  if (key == std::string_view::npos || key > head_end) return 0;
  const size_t from = key + kKey.size();
  size_t to = buffer.find('\r', from);
  // Never the last byte of the buffer (the reader of the original stopped there).
  if (to == std::string_view::npos || to > buffer.size() - 1) to = buffer.size() - 1;
  if (to < from) return 0;
  const auto value = parse_decimal(buffer.substr(from, to - from));
  if (!value) return 0;
  // Tested after parsing, so 67108864 is still returned and 67108865 gives -1.
  if (*value > kMaxBody) return -1;
  return *value;
}

int32_t resp_code(std::string_view buffer, size_t head_end) {
  const size_t space = buffer.find(' ');
  if (space == std::string_view::npos || space > head_end) return 0;
  size_t end = buffer.find(' ', space + 1);
  if (end == std::string_view::npos) end = buffer.size();
  const std::string_view token = buffer.substr(space + 1, end - space - 1);
  if (token.size() != 3) return -1;
  const auto value = parse_decimal(token);
  return value ? static_cast<int32_t>(*value) : -1;
}

ByteRange content_range(std::string_view buffer, size_t head_end) {
  static constexpr std::string_view kKey = "Content-Range: bytes ";
  const size_t key = buffer.find(kKey);
  if (key == std::string_view::npos || key > head_end) return {};
  const size_t from = key + kKey.size();
  const size_t dash = buffer.find('-', from);
  if (dash == std::string_view::npos || dash > head_end) return {};
  const size_t slash = buffer.find('/', dash);
  if (slash == std::string_view::npos || slash > head_end) return {};
  const auto first = parse_decimal(buffer.substr(from, dash - from));
  const auto last = parse_decimal(buffer.substr(dash + 1, slash - dash - 1));
  // Equal ends are valid, since both are inclusive: 0-0 is one byte. The total after the slash is
  // not read.
  if (!first || !last || *last < *first) return {};
  return {*first, *last, true};
}

uint32_t segment_chunk(std::string_view buffer, size_t head_end) {
  static constexpr std::string_view kKey = "filename=";
  const std::string_view head = buffer.substr(0, head_end);
  const size_t key = head.find(kKey);
  if (key == std::string_view::npos) return 0;
  const size_t ts = head.find(".ts", key);
  if (ts == std::string_view::npos) return 0;
  const size_t underscore = head.rfind('_', ts);
  size_t from = 0;
  // An underscore before the key belongs to some other header and must not mark the start of the
  // number.
  if (underscore != std::string_view::npos && underscore >= key) {
    from = underscore + 1;
  } else {
    from = key + 10; // past "filename=" and its opening quote
    // For filename=.ts the skip lands one past the dot, and ts - from would wrap around.
    if (from > ts) return 0;
  }
  const auto value = parse_decimal(head.substr(from, ts - from));
  if (!value || *value > UINT32_MAX) return 0;
  return static_cast<uint32_t>(*value);
}

} // namespace VM::http_answer
