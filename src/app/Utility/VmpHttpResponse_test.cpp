/*
 * Feeds single lines, without their line ends, to VmpHttpResponse and checks what it keeps, with
 * no request or transfer involved. Two readings of a redirect target are compared throughout:
 * redirectUrl, which knows only the exact name "location", and followedUrl, which copies libcurl's
 * choice of line. The tables use a new response for each row, so that nothing parsed earlier can
 * affect the next one.
 */
#include "app/Utility/VmpHttpResponse.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// For a refused line only ok is compared; the other fields then just repeat the values of a new
// response.
struct StatusCase {
  const char* line;
  bool ok;
  int32_t version;
  int32_t status;
  const char* message;
};

TEST(VmpHttpResponseTest, StatusLines) {
  // The checks go by position: the code must stand at 9 to 11 with a blank after it, and the
  // message starts at 13. In "HTTP/1.1  302 Found" position 9 is a blank, and in "3o2" position 10
  // is a letter, so both are refused.
  const StatusCase cases[] = {
      {"HTTP/1.1 200 OK", true, 1, 200, "OK"},
      {"HTTP/1.0 404 Not Found", true, 0, 404, "Not Found"},
      {"HTTP/1.1 200", false, 1, 0, ""},                           // no reason phrase
      {"HTTP/1.1 200 ", false, 1, 0, ""},                          // 13 characters
      {"", false, 1, 0, ""},
      // libcurl reads these as 302 and follows the redirect; taken as status
      // 0 they made the next answer's head part of the body.
      {"HTTP/\v\v\v1.1 302 Found", false, 1, 0, ""},
      {"HTTP/1.1  302 Found", false, 1, 0, ""},
      {"HTTP/1.1 3o2 Found", false, 1, 0, ""},
      {"HTTPS1.1 200 OK here", false, 1, 0, ""},
  };
  for (const auto& c : cases) {
    VmpHttpResponse r;
    EXPECT_EQ(r.parseStatusLine(c.line), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(r.version(), c.version) << c.line;
    EXPECT_EQ(r.statusCode(), c.status) << c.line;
    EXPECT_EQ(r.message(), c.message) << c.line;
  }
}

TEST(VmpHttpResponseTest, HeaderLinesAreStrictAndCaseSensitive) {
  VmpHttpResponse r;
  EXPECT_FALSE(r.parseHeaderLine("Content-Type:text/html"));
  EXPECT_FALSE(r.parseHeaderLine(""));
  // The line is accepted and stored, but the length is taken only from the name spelled
  // "Content-Length", so it stays 0.
  EXPECT_TRUE(r.parseHeaderLine("content-length: 5"));
  EXPECT_EQ(r.contentLength(), 0);
  EXPECT_EQ(r.headers().at("content-length"), "5");
  EXPECT_TRUE(r.parseHeaderLine("Content-Length: 300"));
  EXPECT_EQ(r.contentLength(), 300);
  EXPECT_TRUE(r.parseHeaderLine("X-A: one"));
  // A repeated name replaces the earlier value, and only the first ": " splits, so the second one
  // stays in the value.
  EXPECT_TRUE(r.parseHeaderLine("X-A: two: with colon"));
  EXPECT_EQ(r.headers().at("X-A"), "two: with colon");
  EXPECT_TRUE(r.parseHeaderLine("Location: http://h/next"));
  EXPECT_FALSE(r.redirectUrl().has_value());
  // No base URL is set here, so the target is taken only because it is absolute.
  EXPECT_TRUE(r.parseHeaderLine("location: http://h/next"));
  EXPECT_EQ(r.redirectUrl().value_or(""), "http://h/next");
}

TEST(VmpHttpResponseTest, ResetAndCopy) {
  VmpHttpResponse r;
  ASSERT_TRUE(r.parseStatusLine("HTTP/1.1 302 Found"));
  ASSERT_TRUE(r.parseHeaderLine("location: http://h/x"));
  ASSERT_TRUE(r.parseHeaderLine("Content-Length: 9"));
  // Parsing never sets this flag, so it is set by hand to show that copy keeps it and reset clears
  // it.
  r.setIsReadResponseHeadersFinished(true);
  EXPECT_TRUE(r.isRedirectUrl());

  const VmpHttpResponse c = r.copy();
  EXPECT_EQ(c.statusCode(), 302);
  EXPECT_EQ(c.contentLength(), 9);
  // The "location" header itself is copied; only the URL made from it is left out.
  EXPECT_EQ(c.headers().size(), 2u);
  EXPECT_TRUE(c.isReadResponseHeadersFinished());
  EXPECT_FALSE(c.redirectUrl().has_value());

  r.reset();
  EXPECT_EQ(r.statusCode(), 0);
  EXPECT_TRUE(r.headers().empty());
  EXPECT_EQ(r.contentLength(), 0);
  EXPECT_FALSE(r.redirectUrl().has_value());
  EXPECT_FALSE(r.isReadResponseHeadersFinished());
}

TEST(VmpHttpResponseTest, RedirectTargetsResolveAgainstTheAnsweredUrl) {
  struct Case {
    const char* header;
    const char* redirectUrl; // "" when none is read
    const char* followed;    // "" when none is followed
  };
  // Relative targets start from the folder /a/dir/, and the base's own query is dropped:
  // "../b/c?q=1" climbs to /a/ and gives /a/b/c?q=1. "//cdn/y" names a host of its own and takes
  // only the scheme from the base.
  const Case cases[] = {
      {"location: http://other/x", "http://other/x", "http://other/x"},
      {"location: ../b/c?q=1", "http://h/a/b/c?q=1", "http://h/a/b/c?q=1"},
      {"location: /root", "http://h/root", "http://h/root"},
      {"location: next", "http://h/a/dir/next", "http://h/a/dir/next"},
      // Only the lower-case name is read, but libcurl follows any spelling.
      {"Location: /root", "", "http://h/root"},
      {"LOCATION: //cdn/y", "", "http://cdn/y"},
      {"X-Location: /no", "", ""},
  };
  for (const auto& c : cases) {
    VmpHttpResponse r;
    // The base must be set before the header lines, because redirectUrl is resolved while the line
    // is parsed; followedUrl is resolved when it is asked for.
    r.setBaseUrl("http://h/a/dir/page?x=1");
    ASSERT_TRUE(r.parseStatusLine("HTTP/1.1 302 Found"));
    ASSERT_TRUE(r.parseHeaderLine(c.header)) << c.header;
    EXPECT_EQ(r.redirectUrl().value_or(""), c.redirectUrl) << c.header;
    EXPECT_EQ(r.followedUrl().value_or(""), c.followed) << c.header;
    r.reset();
    EXPECT_EQ(r.baseUrl(), "http://h/a/dir/page?x=1") << "the base outlives a reset";
  }
  // Without a base only absolute targets are taken.
  VmpHttpResponse bare;
  // Header lines can be parsed without a status line before them.
  ASSERT_TRUE(bare.parseHeaderLine("location: /root"));
  EXPECT_FALSE(bare.redirectUrl().has_value());
}

// libcurl follows the first "Location:" line whose text is not blank, so a
// later line neither cancels nor moves the redirect; the answer then has
// another after it, and its body is not the fetch's.
TEST(VmpHttpResponseTest, TheFirstLocationLineThatIsNotBlankIsFollowed) {
  struct Case {
    std::vector<const char*> headers;
    const char* followed; // "" when the answer is final
  };
  // In the first row the later "/b" does set redirectUrl, but the target followed stays "/a". In
  // the third the blank line is passed over, and "/b " loses its trailing blank before it is
  // resolved.
  const Case cases[] = {
      {{"Location: /a", "location: /b"}, "http://h/a"},
      {{"Location: /a", "Location: "}, "http://h/a"},
      {{"Location: \t ", "LOCATION: /b "}, "http://h/b"},
      {{"Location: \t "}, ""},
      {{"Content-Type: text/plain", "X-Location: /no"}, ""},
  };
  for (const auto& c : cases) {
    VmpHttpResponse r;
    r.setBaseUrl("http://h/page");
    // The 3xx status is needed as well: isFollowedRedirect is true only when the status and a
    // target agree.
    ASSERT_TRUE(r.parseStatusLine("HTTP/1.1 302 Found"));
    for (const char* h : c.headers) ASSERT_TRUE(r.parseHeaderLine(h)) << h;
    EXPECT_EQ(r.followedUrl().value_or(""), c.followed) << c.headers.front();
    // An empty expected target marks a final answer, so one column of the table checks both
    // methods.
    EXPECT_EQ(r.isFollowedRedirect(), *c.followed != '\0') << c.headers.front();
    r.reset();
    EXPECT_FALSE(r.isFollowedRedirect()) << "a reset forgets the target";
  }
}

} // namespace
