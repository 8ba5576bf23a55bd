/*
 * Checks the answer readers on short literal heads, then the response class that reads a head from
 * a stream. Apart from the first, the tests hold a table of cases and loop over it, with
 * SCOPED_TRACE naming the input that failed. The reader tests take the head end from end_of, so a
 * wrong head_end would show in them too.
 */
#include "kernel/source/VmHttpAnswer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/VmHttpResponse.h"

namespace ha = VM::http_answer;

namespace {

// Falls back to the whole length, so a text without a blank line counts as head throughout.
size_t end_of(const std::string& text) { return ha::head_end(text).value_or(text.size()); }

TEST(HttpAnswer, HeadEndNeedsTheBlankLine) {
  EXPECT_FALSE(ha::head_end("HTTP/1.1 200 OK\r\n"));
  EXPECT_FALSE(ha::head_end("HTTP/1.1 200 OK\r\n\r"));
  // 15 is the length of the status line: the position is that of the first "\r", so the body
  // starts four bytes later, at 19.
  EXPECT_EQ(ha::head_end("HTTP/1.1 200 OK\r\n\r\nbody"), 15u);
}

TEST(HttpAnswer, StatusLines) {
  struct Case {
    std::string text;
    int32_t code;
  };
  // In the 404 case no second space follows, so the token is "404" plus four line-end characters,
  // seven in all, and gives -1. In the last case the head ends at 8 and the first space lies at
  // 13.
  const Case cases[] = {
      {"HTTP/1.1 206 Partial Content\r\n\r\n", 206},
      {"HTTP/1.1 200 OK\r\n\r\n", 200},
      {"HTTP/1.0 404\r\n\r\n", -1},          // token runs to the end of the buffer
      {"HTTP/1.1 2x6 Partial\r\n\r\n", -1},  // not digits
      {"HTTP/1.1 20 OK\r\n\r\n", -1},        // two characters
      {"HTTP/1.1  206 OK\r\n\r\n", -1},      // empty token
      {"HTTP/1.1\r\n\r\n", 0},               // no space before the head end
      {"HTTP/1.1\r\n\r\nX 200 Y", 0},        // the space lies in the body
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ha::resp_code(c.text, end_of(c.text)), c.code);
  }
}

TEST(HttpAnswer, ContentLengths) {
  struct Case {
    std::string text;
    int64_t length;
  };
  // A sign is not a digit, so -5 reads as no number and gives 0, while 99999999999 parses and then
  // exceeds kMaxBody, hence -1.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 16384\r\n\r\n", 16384},
      {"HTTP/1.1 200 OK\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", -1},
      {"HTTP/1.1 200 OK\r\n\r\nContent-Length: 7\r\n", 0}, // in the body
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ha::content_length(c.text, end_of(c.text)), c.length);
  }
}

TEST(HttpAnswer, ContentRanges) {
  struct Case {
    std::string text;
    int64_t first, last;
    bool valid;
  };
  // The valid flag is what tells a real 0-0 range from no range, as both ends are 0 either way.
  // 294912-311295 covers 16384 bytes, since both ends count.
  const Case cases[] = {
      {"HTTP/1.1 206 X\r\nContent-Range: bytes 294912-311295/9999999\r\n\r\n", 294912, 311295, true},
      {"HTTP/1.1 206 X\r\nContent-Range: bytes 0-0/*\r\n\r\n", 0, 0, true},
      {"HTTP/1.1 206 X\r\n\r\n", 0, 0, false},
      {"HTTP/1.1 206 X\r\nContent-Range: bytes 10-5/100\r\n\r\n", 0, 0, false},
      {"HTTP/1.1 206 X\r\nContent-Range: bytes 1-2\r\n\r\n", 0, 0, false},
      {"HTTP/1.1 206 X\r\nContent-Range: bytes a-2/3\r\n\r\n", 0, 0, false},
      {"HTTP/1.1 206 X\r\n\r\nContent-Range: bytes 1-2/3\r\n", 0, 0, false}, // in the body
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto range = ha::content_range(c.text, end_of(c.text));
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
    EXPECT_EQ(range.valid, c.valid);
  }
}

TEST(HttpAnswer, SegmentChunkFromFileName) {
  struct Case {
    std::string disposition;
    uint32_t chunk;
  };
  // The number starts after the last underscore before .ts, so a_b_1200 gives 1200.
  const Case cases[] = {
      {"Content-Disposition: attachment; filename=\"live_7.ts\"", 7},
      {"Content-Disposition: attachment; filename=\"a_b_1200.ts\"", 1200},
      {"Content-Disposition: attachment; filename=\"1234.ts\"", 1234}, // past the name and its quote
      {"Content-Disposition: filename=\"xxxxxxxx\"", 0},
      {"X-Other: 1", 0},
      {"Content-Disposition: filename=\"live_x.ts\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    const std::string text = "HTTP/1.1 206 X\r\n" + c.disposition + "\r\n\r\n";
    EXPECT_EQ(ha::segment_chunk(text, end_of(text)), c.chunk);
  }
}

// Poco keeps a response's status in an enumeration that ends at 511; a head
// with any other code must never be held there (found by fuzzing the update
// file's download with "HTTP/1.1 809 OK": an out-of-range enumeration value).
TEST(HttpAnswer, ResponseHeadKeepsTheCodeAsSentOrRefusesIt) {
  struct Case {
    std::string head;
    int code; // 0: refused as malformed
    Poco::Net::HTTPResponse::HTTPStatus held;
  };
  using R = Poco::Net::HTTPResponse;
  // The held status differs from the code at 599, which is past the enumeration's end and is held
  // as 500. 299 is kept as it is and has to be written as a cast. Rows with code 0 don't compare
  // the held status.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 200, R::HTTP_OK},
      {"HTTP/1.0 404 Not Found\r\n\r\n", 404, R::HTTP_NOT_FOUND},
      {"HTTP/1.1 511 Auth\r\n\r\n", 511, R::HTTP_NETWORK_AUTHENTICATION_REQUIRED},
      {"HTTP/1.1 599 Odd\r\n\r\n", 599, R::HTTP_INTERNAL_SERVER_ERROR},
      {"HTTP/1.1 299 Odd\r\n\r\n", 299, static_cast<R::HTTPStatus>(299)},
      {"HTTP/1.1 809 OK\r\n\r\n", 0, R::HTTP_OK},
      {"HTTP/1.1 099 Low\r\n\r\n", 0, R::HTTP_OK},
      {"HTTP/1.1 2x0 OK\r\n\r\n", 0, R::HTTP_OK},
      {"HTTP/1.1 2000 OK\r\n\r\n", 0, R::HTTP_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    std::istringstream in(c.head);
    VM::VmHttpResponse response;
    if (c.code == 0) {
      EXPECT_THROW(response.read(in), Poco::Net::MessageException);
      continue;
    }
    ASSERT_NO_THROW(response.read(in));
    EXPECT_EQ(response.code(), c.code);
    EXPECT_EQ(response.getStatus(), c.held);
  }
  // Reading the head also has to leave the ordinary headers usable: the length comes back as 5.
  std::istringstream in("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
  VM::VmHttpResponse response;
  response.read(in);
  EXPECT_EQ(response.getContentLength64(), 5);
}

} // namespace
