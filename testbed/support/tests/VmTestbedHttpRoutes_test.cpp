// The static HTTP stand-in's test routes and conditional GETs through curl:
// what a client sees on the wire (chunk framing, trailers, Set-Cookie, 304),
// the request-header log, the multipart sink and its log, and refusals of
// bad input.

#include <gtest/gtest.h>

#include <string>

#include "testbed/support/VmTempDir.h"
#include "testbed/support/VmTestbed.h"
#include "testbed/support/tests/TestTools.h"

namespace {

using VM::test::curl;
using VM::test::header_value;

// Each test gets its own folder, its own testbed process and one served file, a.txt, whose 16
// known bytes the expected bodies are built from.
class VmTestbedHttpRoutes : public ::testing::Test {
protected:
  VmTestbedHttpRoutes() {
    VM::test::write_bytes(m_dir.path() / "fixtures" / "a.txt", "0123456789abcdef");
    // Lies one level above the served folder, where the "%2E%2E/secret.txt" case points; that
    // request has to end in 404, not in this content.
    VM::test::write_bytes(m_dir.path() / "secret.txt", "secret");
    VM::VmTestbedOptions options;
    options.fixtures_dir = (m_dir.path() / "fixtures").string();
    m_testbed = std::make_unique<VM::VmTestbed>(options);
  }

  // The URL goes last, after the caller's curl options. Each call overwrites curl.body and
  // curl.headers in m_dir, but the result holds copies, so earlier results stay valid.
  VM::test::CurlResult get(const std::string& path, std::vector<std::string> more = {}) {
    more.push_back(m_testbed->url(path));
    return curl(m_dir.path(), more);
  }

  // Declared before m_testbed so that it is destroyed after it: the child process has stopped by
  // the time its fixtures folder is removed.
  VM::VmTempDir m_dir{"vmtestbed-routes."};
  std::unique_ptr<VM::VmTestbed> m_testbed;
};

TEST_F(VmTestbedHttpRoutes, RedirectsChunksAndCookiesOnTheWire) {
  // `to` arrives percent-encoded and must come back decoded. `header=location` sets the spelling
  // of the header name, which header_value matches exactly.
  auto r = get("/__http/redirect?code=307&to=..%2Fa.txt&header=location");
  EXPECT_EQ(r.http_code, 307);
  EXPECT_EQ(header_value(r.headers, "location"), "../a.txt");
  // With -L curl resolves "../a.txt" against /__http/redirect, which gives /a.txt.
  EXPECT_EQ(get("/__http/redirect?code=302&to=..%2Fa.txt", {"-L"}).body, "0123456789abcdef");

  // --raw keeps curl from removing the chunk framing. 16 bytes in chunks of 5 make 5 + 5 + 5 + 1,
  // then the zero chunk, the trailer and an empty line.
  r = get("/__http/chunked/a.txt?chunk=5&trailer=1", {"--raw"});
  EXPECT_EQ(r.http_code, 200);
  EXPECT_EQ(header_value(r.headers, "Transfer-Encoding"), "chunked");
  EXPECT_EQ(header_value(r.headers, "Content-Length"), "");
  EXPECT_EQ(r.body, "5\r\n01234\r\n5\r\n56789\r\n5\r\nabcde\r\n1\r\nf\r\n0\r\n"
                    "X-Content-MD5: 4032af8d61035123906e58e067140cc5\r\n\r\n");
  EXPECT_EQ(get("/__http/chunked/a.txt").body, "0123456789abcdef");

  r = get("/__http/cookie?sid=s1&lang=zh&max_age=60", {"-H", "Cookie: old=1"});
  EXPECT_EQ(r.body, "old=1\n");
  EXPECT_NE(r.headers.find("Set-Cookie: sid=s1; Path=/; Max-Age=60\r\n"), std::string::npos) << r.headers;
  EXPECT_NE(r.headers.find("Set-Cookie: lang=zh; Path=/; Max-Age=60\r\n"), std::string::npos) << r.headers;
  // Each get is a new curl process without a cookie store, so the cookies set above are not sent
  // back and the route answers "-".
  EXPECT_EQ(get("/__http/cookie").body, "-\n");

  // Every request's headers are logged in the order sent.
  const auto lines = m_testbed->wait_received("http_headers", "GET /__http/cookie?sid=s1");
  // The "?sid=s1" in the pattern leaves out the plain cookie request just above, hence one line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tHost: 127.0.0.1:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\tAccept: */*\tCookie: old=1"), std::string::npos) << lines[0];
}

TEST_F(VmTestbedHttpRoutes, ConditionalGetsAnswer304WhenTheCopyIsCurrent) {
  // The validators come from a live answer because the file is written anew for each test, so its
  // modification time is not known beforehand.
  const auto first = get("/a.txt");
  const std::string tag = header_value(first.headers, "ETag");
  const std::string modified = header_value(first.headers, "Last-Modified");
  ASSERT_FALSE(tag.empty());
  ASSERT_FALSE(modified.empty());
  struct Case {
    std::vector<std::string> headers;
    int status;
  };
  const Case cases[] = {
      {{"If-None-Match: " + tag}, 304},
      {{"If-None-Match: \"other\", " + tag}, 304},
      {{"If-None-Match: *"}, 304},
      {{"If-Modified-Since: " + modified}, 304},
      {{"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT"}, 200},
      {{"If-Modified-Since: yesterday"}, 200},
      // If-None-Match decides when both are sent.
      {{"If-None-Match: \"other\"", "If-Modified-Since: " + modified}, 200},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    for (const auto& h : c.headers) args.insert(args.end(), {"-H", h});
    const auto r = get("/a.txt", args);
    EXPECT_EQ(r.http_code, c.status) << c.headers[0];
    // curl() deletes the previous body file first, and slurp gives "" for a missing file, so a 304
    // cannot show the body of an earlier case.
    EXPECT_EQ(r.body, c.status == 304 ? "" : "0123456789abcdef") << c.headers[0];
    if (c.status == 304) {
      EXPECT_EQ(header_value(r.headers, "ETag"), tag);
    }
  }
}

TEST_F(VmTestbedHttpRoutes, UploadSinkStoresAndLogsEveryPart) {
  // The explicit length 8 is needed because the data starts with a NUL. The CR LF and two dashes
  // inside look like the start of a boundary line, which must not end the part early.
  VM::test::write_bytes(m_dir.path() / "part.bin", std::string("\x00\x01\r\n--x\xff", 8));
  const auto r = get("/__http/upload/a", {"-F", "doc=@" + (m_dir.path() / "part.bin").string() + ";type=image/png",
                                          "-F", "k=v w"});
  EXPECT_EQ(r.http_code, 200);
  EXPECT_EQ(r.body, "stored 2 parts\n");
  // A time-out gives an empty vector, so the size is asserted before lines are indexed.
  const auto lines = m_testbed->wait_received("upload", "POST /__http/upload/a\t", 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\tfile\tdoc\tpart.bin\timage/png\t8\t"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\tfield\tk\tv w"), std::string::npos) << lines[1];
  EXPECT_EQ(VM::test::slurp(m_testbed->state_dir() / "uploads" / "1-part.bin"), std::string("\x00\x01\r\n--x\xff", 8));
}

TEST_F(VmTestbedHttpRoutes, BadInputIsRefusedWithA4xx) {
  struct Case {
    std::string path;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"/__http/redirect?code=200&to=/a.txt", {}, 400},
      {"/__http/redirect?code=abc&to=/a.txt", {}, 400},
      {"/__http/redirect?code=302", {}, 400},
      {"/__http/chunked/a.txt?chunk=0", {}, 400},
      {"/__http/chunked/missing.txt", {}, 404},
      {"/__http/chunked/%2E%2E/secret.txt", {}, 404},
      {"/__http/cookie?bad%3Bname=1", {}, 400},
      {"/__http/nothing", {}, 404},
      {"/__http/upload/a", {}, 405},
      {"/__http/upload/a", {"-d", "a=1"}, 400},
      {"/__http/upload/a",
       {"-H", "Content-Type: multipart/form-data; boundary=zz", "--data-binary", "--zz\r\nX: y\r\n\r\nunended"},
       400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get(c.path, c.args).http_code, c.status) << c.path;
  }
  // Two lines are expected, as many as the cases above that POST to the sink.
  EXPECT_EQ(m_testbed->wait_received("upload", "\tbad\t", 2).size(), 2u);
}

} // namespace
