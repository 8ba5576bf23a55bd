#pragma once
// Readers of pipelined HTTP/1.1 answers as the media-server peers see them:
// a receive buffer that always begins with the first unconsumed answer. Each
// reader looks only inside `buffer` and never past its end; the head end is
// the position of the first "\r\n\r\n". Plain functions, any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace VM::http_answer {

// Position of the first "\r\n\r\n"; nullopt while the head is incomplete.
std::optional<size_t> head_end(std::string_view buffer);

// The first "Content-Length: " of the buffer, when it lies before the head
// end: the decimal digits that follow it up to "\r" (never reading the last
// byte of the buffer). 0 when absent, after the head, or not a number; a
// value above kMaxBody counts as unusable and yields -1 (the length sizes
// what the caller buffers: a server's number must not).
constexpr int64_t kMaxBody = 64 * 1024 * 1024;
int64_t content_length(std::string_view buffer, size_t head_end);

// Status of the first line: the token after the first space, up to the next
// space. Its value when it is exactly three digits, -1 when it is not; 0 when
// there is no space before the head end.
int32_t resp_code(std::string_view buffer, size_t head_end);

// "Content-Range: bytes first-last/total": (first, last); both 0 when the
// header is absent, lies after the head or does not parse.
struct ByteRange {
  int64_t first = 0;
  int64_t last = 0;
  bool valid = false; // the header was present and read
};
ByteRange content_range(std::string_view buffer, size_t head_end);

// The chunk number of a live segment answer: the first "filename=" in the
// head; 0 when absent or no ".ts" follows it; otherwise the digits between
// the last "_" before ".ts" and ".ts", or, without such "_", the text from
// the tenth character after "filename=" up to ".ts". 0 when not a number.
uint32_t segment_chunk(std::string_view buffer, size_t head_end);

// Decimal value of `text` when it is 1..18 digits only.
std::optional<int64_t> parse_decimal(std::string_view text);

} // namespace VM::http_answer
