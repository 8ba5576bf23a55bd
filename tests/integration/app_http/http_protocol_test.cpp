// The HTTP client against what servers send beyond plain answers, from
// vmtestbed's test routes: redirects (relative and absolute), cookies set by
// the server and sent back on the next run, 304 answers to conditional
// requests, chunked bodies (with a trailer), and multipart uploads that the
// sink parses part by part.

#include "AppHttpHarness.h"

#include "app/Utility/VmpDataReceiver.h"
#include "app/Utility/VmpFileDownloader.h"
#include "app/Utility/VmpHttpRequestDelegate.h"
#include "app/Utility/VmpHttpRequestPerformer.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace app_http_test {
namespace http_protocol_integration_test {

// Drives the HTTP client against a local test server and checks both ends: what the request object
// reports and what the server logged. Each test builds its own Harness, whose fixtures callback
// writes the files to be served, and starts its requests synchronously, so bodies, delegate
// records and downloaded files can be checked as soon as startSynchronous returns. The helpers
// turn bodies, digests and log lines into strings that compare directly. Server-side checks find a
// request by its target in the log, which is why some targets carry a query whose only use is to
// tell runs apart.
const std::string kHello = "hello, velmorin\n";

void fixtures(const fs::path& root) {
  writeFile(root / "hello.txt", kHello);
  // Tests compare downloads with this file read back from h.fixtures(), so its bytes need not be
  // known anywhere else.
  writeFile(root / "media" / "clip.bin", randomBytes(300'000, 7));
}

// Both placeholders differ from every expected body, so a missing receiver or a non-text answer
// fails the comparison and shows which of the two it was, instead of looking like an empty body.
std::string bodyText(const VmpHttpRequest& r) {
  return r.receiver() ? r.receiver()->responseString().value_or("<not text>") : "<no receiver>";
}

// The digest comes out in lower-case hex and is matched literally against the server's upload log.
// The length is narrowed to unsigned, which is ample for the 3 MiB that the largest caller passes.
std::string md5Hex(const std::string& data) {
  Poco::MD5Engine md5;
  md5.update(data.data(), static_cast<unsigned>(data.size()));
  return Poco::DigestEngine::digestToHex(md5.digest());
}

// Percent-encodes text for use as one query value. A slash stays as it is, but "?", "=" and "&"
// become %3F, %3D and %26, so a target that has its own query arrives as a single "to" value.
std::string escaped(const std::string& text) {
  std::string out;
  // The loop variable is unsigned because std::isalnum is undefined for negative values, and a
  // negative char would also print as more than two hex digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      // Exactly fits "%", two hex digits and the terminating NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// What a request told its delegate, in order (synchronous starts report on
// the calling thread).
class Recorder : public VmpHttpRequestDelegate {
public:
  // One entry per response: a followed redirect leaves two, the redirect's own headers at index 0
  // and the final answer's at index 1.
  void didReceiveResponseHeaders(const std::shared_ptr<VmpHttpRequest>&, const VmpHttpResponse::Headers& h) override {
    headerBlocks.push_back(h);
  }
  void willRedirectToURL(const std::shared_ptr<VmpHttpRequest>&, const std::optional<std::string>& url) override {
    redirects.push_back(url.value_or("<none>"));
  }
  std::vector<VmpHttpResponse::Headers> headerBlocks;
  std::vector<std::string> redirects;
};

// The request-log lines (method, target, then "Name: value" fields) of `target`.
std::vector<std::string> loggedHeaders(Harness& h, const std::string& target, int count = 1) {
  // The tab after the target makes the match exact; without it "/hello.txt?run=1" would also find
  // "/hello.txt?run=10". Only GET lines match, so the upload test queries the log itself.
  return h.testbed().wait_received("http_headers", "\tGET " + target + "\t", count);
}

// The leading tab ties the match to the start of a field, so "Cookie: " is not found inside
// "Set-Cookie: ".
bool lineHas(const std::string& line, const std::string& field) { return line.find("\t" + field) != std::string::npos; }

TEST(AppHttpProtocol, RedirectsAreFollowedToRelativeAndAbsoluteTargets) {
  Harness h(fixtures);
  const std::string hello = h.testbed().url("/hello.txt");
  struct Case {
    int code;
    std::string to;
    std::string header;       // how the server spells the header
    std::string toldDelegate; // the URL willRedirectToURL gets
  };
  const Case cases[] = {
      {301, hello, "Location", "<none>"}, // only "location" is read, as sent
      {302, hello, "location", hello},
      {303, "/hello.txt", "Location", "<none>"},
      {307, "../hello.txt", "location", hello}, // relative to /__http/redirect
      {308, "/hello.txt", "location", hello},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " " << c.header << ": " << c.to);
    auto recorder = std::make_shared<Recorder>();
    auto r = VmpHttpRequest::initWithStringUrl(
        h.testbed().url("/__http/redirect?code=" + std::to_string(c.code) + "&to=" + escaped(c.to) + "&header=" + c.header));
    r->setDelegate(recorder);
    ASSERT_TRUE(r->startSynchronous()) << r->curlCode();
    EXPECT_EQ(r->response().statusCode(), 200);
    EXPECT_EQ(bodyText(*r), kHello) << "the redirect's own body is not part of the answer";
    EXPECT_EQ(recorder->redirects, std::vector<std::string>{c.toldDelegate});
    // Must stop the test on failure, since the next lines index both blocks.
    ASSERT_EQ(recorder->headerBlocks.size(), 2u);
    EXPECT_EQ(recorder->headerBlocks[0].count(c.header), 1u);
    // kHello is 15 characters and a newline, so 16 shows that the second block belongs to the file
    // and not to the redirect.
    EXPECT_EQ(recorder->headerBlocks[1].at("Content-Length"), "16");
  }
}

TEST(AppHttpProtocol, RedirectChainsStopAtTheLimitAndFileDownloadsFollowThem) {
  Harness h(fixtures);
  // Three hops: redirect -> redirect -> the file.
  const std::string second = "/__http/redirect?code=302&to=" + escaped("/media/clip.bin");
  // The inner "?", "=" and "&" must be escaped; otherwise the first hop would read the second
  // hop's code and target as its own parameters.
  const std::string first = "/__http/redirect?code=301&to=" + escaped(second);

  auto limited = VmpHttpRequest::initWithStringUrl(h.testbed().url(first));
  // The chain needs two redirects: the first is allowed, the second exceeds the limit and ends the
  // transfer.
  limited->config().maxRedirects = 1;
  EXPECT_FALSE(limited->startSynchronous());
  EXPECT_EQ(limited->curlCode(), CURLE_TOO_MANY_REDIRECTS);
  EXPECT_TRUE(limited->error()->is(VmpHttpRequestErrorCode::kConnectionFailure));

  auto none = VmpHttpRequest::initWithStringUrl(h.testbed().url(second));
  // One redirect is already too many here, so a request with redirects disabled ends in an error
  // instead of handing the 302 to the caller.
  none->config().disableRedirect();
  EXPECT_FALSE(none->startSynchronous());
  EXPECT_EQ(none->curlCode(), CURLE_TOO_MANY_REDIRECTS);

  const auto target = h.documents() / "clip.bin";
  auto d = VmpFileDownloader::initWithStringUrl(h.testbed().url(first), target.string(), (h.dir() / "clip.part").string());
  // No partial file exists yet, so even with resuming on the final answer is a plain 200 for the
  // whole file.
  d->setSupportResumedDownload(true);
  ASSERT_TRUE(d->startSynchronous()) << d->curlCode();
  EXPECT_EQ(d->response().statusCode(), 200);
  EXPECT_EQ(slurp(target), slurp(h.fixtures() / "media" / "clip.bin"));
  EXPECT_FALSE(loggedHeaders(h, "/media/clip.bin").empty());
}

TEST(AppHttpProtocol, SetCookieIsStoredAndSentOnTheNextRunOnlyWithPersistence) {
  Harness h(fixtures);
  const std::string cookiePath = VmpHttpRequestPerformer::cookieFilePath();
  // Flushing before returning lets the caller read the cookie file right after each run. EXPECT is
  // used because gtest's ASSERT macros cannot be used in a function that returns a value.
  auto get = [&](const std::string& path, bool persist) {
    auto r = VmpHttpRequest::initWithStringUrl(h.testbed().url(path));
    r->config().useCookiePersistence = persist;
    EXPECT_TRUE(r->startSynchronous()) << path;
    VmpHttpRequestPerformer::flushCookies();
    return r;
  };

  // Without persistence the answer's cookie is neither kept nor sent.
  get("/__http/cookie?lost=1", false);
  EXPECT_FALSE(fs::exists(cookiePath));
  get("/hello.txt?run=0", false);
  ASSERT_EQ(loggedHeaders(h, "/hello.txt?run=0").size(), 1u);
  EXPECT_EQ(loggedHeaders(h, "/hello.txt?run=0")[0].find("Cookie"), std::string::npos);

  get("/__http/cookie?sid=s1&lang=zh", true);
  // The file has libcurl's Netscape format, tab-separated with name and value as the last two
  // fields, so "\tsid\ts1" matches a name directly followed by its value.
  const std::string stored = slurp(cookiePath);
  EXPECT_NE(stored.find("\tsid\ts1"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\tlang\tzh"), std::string::npos) << stored;

  // A new run (new handle) loads the file and sends both; the server's echo agrees.
  auto echo = get("/__http/cookie", true);
  const std::string echoed = bodyText(*echo);
  EXPECT_NE(echoed.find("sid=s1"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("lang=zh"), std::string::npos) << echoed;
  get("/hello.txt?run=1", true);
  const auto lines = loggedHeaders(h, "/hello.txt?run=1");
  ASSERT_EQ(lines.size(), 1u);
  // The field and the pairs are checked separately because the order of cookies within the header
  // does not matter.
  EXPECT_TRUE(lineHas(lines[0], "Cookie: ")) << lines[0];
  EXPECT_NE(lines[0].find("sid=s1"), std::string::npos) << lines[0];

  // Max-Age=0 deletes it from the file; the next run no longer sends it.
  get("/__http/cookie?sid=gone&max_age=0", true);
  // Searched without a value, so neither the old "s1" nor the new "gone" may remain.
  EXPECT_EQ(slurp(cookiePath).find("\tsid\t"), std::string::npos) << slurp(cookiePath);
  get("/hello.txt?run=2", true);
  const auto after = loggedHeaders(h, "/hello.txt?run=2");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].find("sid="), std::string::npos) << after[0];
  EXPECT_NE(after[0].find("lang=zh"), std::string::npos) << after[0];

  // Cookies go with every hop of a redirect, the target's request included.
  auto hop = get("/__http/redirect?code=302&to=" + escaped("/__http/cookie"), true);
  EXPECT_NE(bodyText(*hop).find("lang=zh"), std::string::npos) << bodyText(*hop);
}

TEST(AppHttpProtocol, NotModifiedFailsWithCode5AndTouchesNoFile) {
  Harness h(fixtures);
  auto first = VmpHttpRequest::initWithStringUrl(h.testbed().url("/media/clip.bin"));
  ASSERT_TRUE(first->startSynchronous());
  const auto& headers = first->response().headers();
  // Both validators must be present, because the at() calls below throw on a missing header.
  ASSERT_EQ(headers.count("ETag"), 1u);
  ASSERT_EQ(headers.count("Last-Modified"), 1u);

  // Each validator is sent alone: HTTP gives If-None-Match precedence over If-Modified-Since, so
  // together the date would go untested.
  for (const auto& [name, value] : {std::pair{"If-None-Match", headers.at("ETag")},
                                    std::pair{"If-Modified-Since", headers.at("Last-Modified")}}) {
    SCOPED_TRACE(name);
    auto recorder = std::make_shared<Recorder>();
    auto again = VmpHttpRequest::initWithStringUrl(h.testbed().url("/media/clip.bin"));
    again->header()[name] = value;
    again->setDelegate(recorder);
    // A 304 is taken for a redirect libcurl does not follow (no target): the
    // response is reset, nothing receives a body, and the request fails with
    // code 5.
    EXPECT_FALSE(again->startSynchronous());
    // The transfer itself succeeded; the failure is the client's own verdict, so curlCode alone
    // does not reveal it.
    EXPECT_EQ(again->curlCode(), CURLE_OK);
    ASSERT_TRUE(again->error().has_value());
    EXPECT_TRUE(again->error()->is(VmpHttpRequestErrorCode::kBodyIncomplete));
    ASSERT_EQ(recorder->headerBlocks.size(), 1u);
    // The delegate saw the 304's headers before the reset, while the status read from the response
    // afterwards is 0, not 304.
    EXPECT_EQ(recorder->headerBlocks[0].at("ETag"), headers.at("ETag"));
    EXPECT_EQ(recorder->redirects.size(), 1u);
    EXPECT_EQ(again->response().statusCode(), 0);
  }

  // A file download answered 304 has nothing to store: it fails and leaves
  // the file it would replace alone.
  const auto target = h.documents() / "clip.bin";
  // Existing content makes an overwrite, a truncation or a deletion visible.
  writeFile(target, "the copy we already have");
  auto d = VmpFileDownloader::initWithStringUrl(h.testbed().url("/media/clip.bin"), target.string(),
                                                (h.dir() / "clip.part").string());
  d->header()["If-None-Match"] = headers.at("ETag");
  EXPECT_FALSE(d->startSynchronous());
  EXPECT_TRUE(d->error()->is(VmpHttpRequestErrorCode::kBodyIncomplete));
  EXPECT_EQ(slurp(target), "the copy we already have");
}

TEST(AppHttpProtocol, ChunkedBodiesArriveWholeWithoutTheirFraming) {
  Harness h(fixtures);
  const std::string clip = slurp(h.fixtures() / "media" / "clip.bin");
  // The cases cover many chunks (300,000 / 1000 = 300), one chunk per byte of the 16-byte text,
  // and chunks that do not divide the body: four of 65,536 and a last one of 37,856, followed by a
  // trailer.
  for (const std::string query : {"?chunk=1000", "?chunk=1", "?chunk=65536&trailer=1"}) {
    const std::string path = "/__http/chunked/" + std::string(query == "?chunk=1" ? "hello.txt" : "media/clip.bin") + query;
    SCOPED_TRACE(path);
    auto r = VmpHttpRequest::initWithStringUrl(h.testbed().url(path));
    ASSERT_TRUE(r->startSynchronous()) << r->curlCode();
    EXPECT_EQ(r->response().statusCode(), 200);
    EXPECT_EQ(r->response().headers().at("Transfer-Encoding"), "chunked");
    // Zero here means that the server announced no length, not that the body is empty.
    EXPECT_EQ(r->response().contentLength(), 0);
    // The clip is binary, so the raw bytes are compared rather than the text form that bodyText
    // uses.
    const auto* data = dynamic_cast<const VmpDataReceiver*>(r->receiver().get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data().value_or(""), query == "?chunk=1" ? kHello : clip) << "no chunk sizes or trailer in the body";
  }

  // No length to compare with: a resumed download starts over and lands whole.
  const auto target = h.documents() / "clip.bin";
  const auto temp = h.dir() / "clip.part";
  // These bytes are not the start of the clip, so keeping them in front of the new body would
  // break the comparison below.
  writeFile(temp, "stale bytes from an earlier run");
  auto d = VmpFileDownloader::initWithStringUrl(h.testbed().url("/__http/chunked/media/clip.bin?chunk=4096"),
                                                target.string(), temp.string());
  d->setSupportResumedDownload(true);
  ASSERT_TRUE(d->startSynchronous()) << d->curlCode();
  EXPECT_EQ(slurp(target), clip);
  EXPECT_FALSE(fs::exists(temp));
  // Covers all requests of this test, the three plain ones above included; none of them may ask
  // for a range.
  const auto ranges = h.testbed().read_received("http");
  EXPECT_EQ(ranges.find("bytes="), std::string::npos) << "nothing to resume from";
}

TEST(AppHttpProtocol, MultipartPostsCarryTheirOnePart) {
  Harness h(fixtures);
  // The space in the name checks that a file name with a blank survives the part's header
  // unchanged.
  const auto small = h.dir() / "report 1.log";
  writeFile(small, "crash report body");
  const auto big = h.dir() / "big.zip";
  const std::string bigContent = randomBytes(3u << 20, 5); // past libcurl's 100-continue threshold
  writeFile(big, bigContent);
  const std::string memory = randomBytes(70'000, 6);

  struct Case {
    std::string path;
    std::function<void(VmpHttpRequest&)> setUp;
    std::string expectedLine; // name, file name, type of the stored part
    std::string content;
  };
  // The rows also fix the defaults for empty arguments: the field name becomes "file", the type
  // application/octet-stream, and the file name that of the file on disk, or tmp.zip for data from
  // memory. The setUp lambdas capture locals by reference and so must run while those are in
  // scope.
  const std::vector<Case> cases = {
      {"/__http/upload/file", [&](VmpHttpRequest& r) { r.setPostFile(small.string(), "", "text/plain", "log"); },
       "\tfile\tlog\treport 1.log\ttext/plain\t", "crash report body"},
      // No extra headers, so libcurl asks "Expect: 100-continue" and the
      // interim answer comes before the final one.
      {"/__http/upload/big", [&](VmpHttpRequest& r) { r.setPostFile(big.string(), "upload.zip", "application/zip", "zip"); },
       "\tfile\tzip\tupload.zip\tapplication/zip\t", bigContent},
      {"/__http/upload/memory", [&](VmpHttpRequest& r) { r.setPostData(memory, "", "", ""); },
       "\tfile\tfile\ttmp.zip\tapplication/octet-stream\t", memory},
      {"/__http/upload/with-values",
       [&](VmpHttpRequest& r) {
         // If this value were sent, it would be a second part, and the answer would no longer be
         // "stored 1 parts".
         r.addPostValue("ignored", "k");
         // The body is the same 3 MiB as in the "big" case; the extra header is the difference
         // that keeps Expect from being sent, as checked after the loop.
         r.header()["X-Client"] = "ipad";
         r.setPostFile(big.string(), "", "", "");
       },
       "\tfile\tfile\tbig.zip\tapplication/octet-stream\t", bigContent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = VmpHttpRequest::initWithStringUrl(h.testbed().url(c.path));
    r->setMethod(VmpHttpRequest::Method::kPost);
    c.setUp(*r);
    ASSERT_TRUE(r->startSynchronous()) << r->curlCode();
    EXPECT_EQ(r->response().statusCode(), 200);
    EXPECT_EQ(bodyText(*r), "stored 1 parts\n");
    const auto lines = h.testbed().wait_received("upload", "POST " + c.path + "\t");
    ASSERT_EQ(lines.size(), 1u) << "one part only: form values are not added";
    // Size and MD5 complete the expected fields: the first case looks for "report 1.log",
    // "text/plain", 17 and the digest of those 17 bytes, each separated by a tab.
    EXPECT_NE(lines[0].find(c.expectedLine + std::to_string(c.content.size()) + "\t" + md5Hex(c.content)),
              std::string::npos)
        << lines[0];
  }
  const auto headers = h.testbed().wait_received("http_headers", "POST /__http/upload/with-values\t");
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_TRUE(lineHas(headers[0], "X-Client: ipad")) << headers[0];
  EXPECT_FALSE(lineHas(headers[0], "Expect: ")) << "the empty Expect entry suppresses it";
  const auto bigHeaders = h.testbed().wait_received("http_headers", "POST /__http/upload/big\t");
  ASSERT_EQ(bigHeaders.size(), 1u);
  EXPECT_TRUE(lineHas(bigHeaders[0], "Expect: 100-continue")) << bigHeaders[0];

  // The sink kept the bytes: the big part is stored whole.
  size_t stored = 0;
  for (const auto& entry : fs::directory_iterator(h.testbed().state_dir() / "uploads")) {
    // The stored name only has to contain "upload.zip". The "with-values" case sent the same bytes
    // as big.zip, so it does not match and the count stays at one.
    if (entry.path().filename().string().find("upload.zip") != std::string::npos) {
      EXPECT_EQ(slurp(entry.path()), bigContent);
      ++stored;
    }
  }
  EXPECT_EQ(stored, 1u);
}

} // namespace http_protocol_integration_test
} // namespace app_http_test
