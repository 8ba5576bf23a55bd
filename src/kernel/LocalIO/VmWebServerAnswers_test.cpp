/*
 * Checks the fixed answers byte by byte, the path from request head to routing code, and the
 * content types and headers made by CVmWebServerResponse. The tests share a fixture with a manual
 * clock, which makes the date lines predictable enough to compare complete responses as text.
 */
#include "kernel/LocalIO/VmWebServerAnswers.h"

#include <gtest/gtest.h>

#include "kernel/LocalIO/CVmWebServerResponse.h"
#include "foundation/VmClock.h"

namespace {

using namespace VM::web;

class WebAnswersTest : public ::testing::Test {
protected:
  // 1700000000000 ms: Tue Nov 14 22:13:20 2023 UTC.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  // Declared after m_clock because it refers to it: members are destroyed in reverse order, so the
  // clock outlives this object.
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(WebAnswersTest, FixedAnswersExactBytes) {
  // The sizes are checked separately from the text because clients see them as Content-Length; an
  // edit to a body has to change the number here too.
  EXPECT_EQ(not_found_body().size(), 158u);
  EXPECT_EQ(crossdomain_body().size(), 118u);
  EXPECT_EQ(test_script_body().size(), 33u);
  EXPECT_EQ(ok_page_body().size(), 144u);
  // The fixed responses differ in detail: this one has no space after "Connection:", the
  // cross-domain one has. The date has no comma, unlike the one build_header writes.
  EXPECT_EQ(not_found_response(),
            "HTTP/1.0 404 Not Found\r\nConnection:close\r\nContent-Type:text/html\r\n"
            "Content-Length: 158\r\nDate: Tue Nov 14 22:13:20 2023 GMT\r\n"
            "Server: VelmorinService2.8.8.124Beta\r\n\r\n" +
                not_found_body());
  EXPECT_EQ(crossdomain_response(),
            "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Type:application/xml\r\n"
            "Content-Length: 118\r\nDate: Tue Nov 14 22:13:20 2023 GMT\r\n"
            "Server: VelmorinService2.8.8.124Beta\r\n\r\n"
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cross-domain-policy>\r\n"
            "<allow-access-from domain=\"*\"/>\r\n</cross-domain-policy>");
}

TEST_F(WebAnswersTest, FirstPathSegmentAndRouting) {
  // The last four heads have no usable segment: one lacks any separator, two end before a
  // delimiter follows the target, and one is empty.
  const struct {
    const char* head;
    const char* segment;
    int32_t code;
  } cases[] = {
      {"GET /movie?task_hash=X HTTP/1.1\r\n", "movie", kRouteVod},
      {"GET /tv/H.mp4 HTTP/1.1\r\n", "tv", kRouteVod},
      {"GET /livestream/X.m3u8 HTTP/1.1\r\n", "livestream", kRouteM3u8},
      {"GET /live/X?seq=1 HTTP/1.1\r\n", "live", kRouteLive},
      {"GET /flash?command=1 HTTP/1.1\r\n", "flash", kRouteFlash},
      {"GET /crossdomain.xml HTTP/1.1\r\n", "crossdomain.xml", kRouteLocal},
      {"GET /test.js HTTP/1.1\r\n", "test.js", kRouteLocal},
      {"GET /ad/x.swf HTTP/1.1\r\n", "ad", kRouteLocal},
      {"GET /money/x.swf HTTP/1.1\r\n", "money", kRouteLocal},
      {"GET /report?a=1 HTTP/1.1\r\n", "report", kRouteLocal},
      {"GET /Movie/X HTTP/1.1\r\n", "Movie", kRouteNone},
      {"GET /other HTTP/1.1\r\n", "other", kRouteNone},
      // A target without its leading '/' is read as it stands.
      {"GET xad HTTP/1.0\r\n", "xad", kRouteNone},
      {"GET xmovie/H.mp4 HTTP/1.0\r\n", "xmovie", kRouteNone},
      {"GARBAGE", "bad request", kRouteNone},
      {"GET /", "bad request", kRouteNone},
      {"GET /nothing-after", "bad request", kRouteNone},
      {"", "bad request", kRouteNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_path_segment(c.head), c.segment) << c.head;
    // The code is computed from the extracted segment, not from the expected one, so the two
    // functions are tested as the chain a request goes through.
    EXPECT_EQ(classify_request_path(first_path_segment(c.head)), c.code) << c.head;
  }
}

TEST_F(WebAnswersTest, ContentTypeTable) {
  // The order of the rules shows in the rows: when ok is false the type is text/html whatever else
  // is given, type 4 ignores the file type ("flv" still gives video/mp4), and type 1 looks the
  // file type up exactly, so "swf?a=1" falls back to text/plain.
  const struct {
    bool ok;
    int32_t type;
    const char* file_type;
    const char* expected;
  } cases[] = {
      {false, 4, "mp4", "text/html"},
      {true, 5, "", "text/html"},
      {true, 4, "flv", "video/mp4"},
      {true, 2, "", "application/vnd.apple.mpegurl"},
      {true, 1, "swf", "video/swf"},
      {true, 1, "rmvb", "video/rmvb"},
      {true, 1, "xml", "text/xml"},
      {true, 1, "html", "text/html"},
      {true, 1, "js", "text/javascript"},
      {true, 1, "swf?a=1", "text/plain"},
      {true, 3, "", "application/octet-stream"},
      {true, 9, "", "application/octet-stream"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CVmWebServerResponse::content_type(c.ok, c.type, c.file_type), c.expected)
        << c.type << " " << c.file_type;
}

TEST_F(WebAnswersTest, BuildHeaderOrdersFieldsAndAddsRange) {
  CVmWebServerResponse response;
  // Bytes 100 to 999 are 900 bytes, matching the length. The total of 1000 is passed separately
  // and joined to the range after a slash.
  EXPECT_EQ(response.build_header(true, 900, 4, "", 206, "bytes 100-999", 1000),
            "HTTP/1.0 206 Partial Content\r\n"
            "Accept-Ranges: bytes\r\n"
            "Connection: Keep-Alive\r\n"
            "Content-Length: 900\r\n"
            "Content-Range: bytes 100-999/1000\r\n"
            "Content-Type: video/mp4\r\n"
            "Date: Tue, 14 Nov 2023 22:13:20 GMT\r\n"
            "Server: VelmorinService2.8.8.124Beta\r\n\r\n");
  CVmWebServerResponse plain;
  // An empty range leaves out the Content-Range line, and false as first argument gives
  // "Connection: Close" without affecting the content type.
  EXPECT_EQ(plain.build_header(false, 33, 1, "js", 200, "", 0),
            "HTTP/1.0 200 OK\r\n"
            "Accept-Ranges: bytes\r\n"
            "Connection: Close\r\n"
            "Content-Length: 33\r\n"
            "Content-Type: text/javascript\r\n"
            "Date: Tue, 14 Nov 2023 22:13:20 GMT\r\n"
            "Server: VelmorinService2.8.8.124Beta\r\n\r\n");
}

} // namespace
