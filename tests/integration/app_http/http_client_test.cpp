// The HTTP client against vmtestbed: bodies to memory and to files, resumed
// downloads, error codes, retries on the platform clock, the in-flight cap on
// the wire, cookies, form and multipart posts, and connect-to overrides.

#include "AppHttpHarness.h"

#include "app/Utility/VmpDataReceiver.h"
#include "app/Utility/VmpFileDownloader.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "platform/ManualClock.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace app_http_test {
namespace http_client_integration_test {

// 52,428,800 bytes, far more than the 5,000,000 after which the download test cuts the transfer,
// so a large remainder is left to resume.
constexpr size_t kBigSize = 50u << 20;

// The text is 16 bytes long, which the content length check relies on. The clip's bytes come from
// a fixed seed and are the same in each run.
void smallFixtures(const fs::path& root) {
  writeFile(root / "hello.txt", "hello, velmorin\n");
  writeFile(root / "media" / "clip.bin", randomBytes(300'000, 7));
}

// The two placeholders keep a missing receiver apart from a body that is not text when a
// comparison fails.
std::string bodyText(const VmpHttpRequest& r) {
  return r.receiver() ? r.receiver()->responseString().value_or("<not text>") : "<no receiver>";
}

TEST(AppHttpClient, GetToMemoryAndMissingFileWithBody) {
  Harness h(smallFixtures);
  auto ok = VmpHttpRequest::initWithStringUrl(h.testbed().url("/hello.txt"));
  auto missing = VmpHttpRequest::initWithStringUrl(h.testbed().url("/nothing/here.txt"));
  // Both requests are started before either is awaited, so neither depends on the other having
  // ended.
  auto okDone = h.start(ok);
  auto missingDone = h.start(missing);
  ASSERT_TRUE(ready(okDone) && ready(missingDone));

  EXPECT_TRUE(okDone.get());
  EXPECT_EQ(ok->response().statusCode(), 200);
  EXPECT_EQ(ok->response().contentLength(), 16);
  EXPECT_EQ(bodyText(*ok), "hello, velmorin\n");
  EXPECT_EQ(ok->curlCode(), CURLE_OK);

  // The status is no part of success: a 404 with a body is finished.
  EXPECT_TRUE(missingDone.get());
  EXPECT_EQ(missing->response().statusCode(), 404);
  EXPECT_EQ(bodyText(*missing), "404 Not Found\n");
  EXPECT_FALSE(missing->error().has_value());
}

TEST(AppHttpClient, FileDownloadLandsWholeAndLeavesNoTemporaryFile) {
  Harness h(smallFixtures);
  const auto target = h.documents() / "clip.bin";
  auto d = VmpFileDownloader::initWithStringUrl(h.testbed().url("/media/clip.bin"), target.string());
  ASSERT_NE(d, nullptr);
  // No temporary path was given. Once started, the download takes it from the target's file name:
  // clip.bin becomes clip.bin.tmp in the home's tmp folder.
  EXPECT_EQ(d->tempFilePath(), ""); // derived at start
  auto done = h.start(d);
  ASSERT_TRUE(ready(done));
  EXPECT_TRUE(done.get());
  EXPECT_EQ(slurp(target), slurp(h.fixtures() / "media" / "clip.bin"));
  EXPECT_EQ(d->tempFilePath(), platform::foundation::AppHome::tmp() + "/clip.bin.tmp");
  EXPECT_FALSE(fs::exists(d->tempFilePath()));
}

// Three downloads share one target and one temporary path: the first is cut, the second fetches
// the rest, and the third finds the temporary file already complete.
TEST(AppHttpClient, CutDownloadResumesWithRangeAndMatchesTheSource) {
  Harness h([](const fs::path& root) { writeFile(root / "big.bin", randomBytes(kBigSize, 42)); });
  const auto target = h.documents() / "big.bin";
  const auto temp = h.dir() / "big.part";
  constexpr long long kCut = 5'000'000;
  // The last field limits the fault to one hit, so the second download is served in full.
  h.testbed().set_fault({"/big.bin", VM::FaultKind::kDrop, kCut, "http", 1});

  auto first = VmpFileDownloader::initWithStringUrl(h.testbed().url("/big.bin"), target.string(), temp.string());
  first->setSupportResumedDownload(true);
  auto firstDone = h.start(first);
  ASSERT_TRUE(ready(firstDone));
  EXPECT_FALSE(firstDone.get());
  EXPECT_TRUE(first->error()->is(VmpHttpRequestErrorCode::kConnectionFailure)) << first->curlCode();
  EXPECT_FALSE(fs::exists(target));
  // The bytes received before the cut stay in the temporary file; its size is the offset the next
  // request asks from.
  EXPECT_EQ(fs::file_size(temp), static_cast<uintmax_t>(kCut));

  // A new downloader knows nothing of the first one; the temporary file alone carries the progress
  // over.
  auto second = VmpFileDownloader::initWithStringUrl(h.testbed().url("/big.bin"), target.string(), temp.string());
  second->setSupportResumedDownload(true);
  auto secondDone = h.start(second);
  ASSERT_TRUE(ready(secondDone));
  EXPECT_TRUE(secondDone.get());
  EXPECT_EQ(second->response().statusCode(), 206);
  // Counts just what this transfer brought: 52,428,800 - 5,000,000 = 47,428,800 bytes.
  EXPECT_EQ(second->receiver()->totalBytesRead(), static_cast<int64_t>(kBigSize - kCut));
  EXPECT_FALSE(h.testbed().wait_received("http", "bytes=5000000-").empty());
  EXPECT_FALSE(fs::exists(temp));
  const auto cmp = VM::run_command({"cmp", target.string(), (h.fixtures() / "big.bin").string()});
  EXPECT_EQ(cmp.exit_code, 0);

  // A complete temporary file is taken as it is: no body moves.
  fs::copy_file(target, temp);
  // Removed so that a target found afterwards must have come from the third download.
  fs::remove(target);
  auto third = VmpFileDownloader::initWithStringUrl(h.testbed().url("/big.bin"), target.string(), temp.string());
  third->setSupportResumedDownload(true);
  EXPECT_TRUE(third->startSynchronous());
  EXPECT_EQ(third->curlCode(), CURLE_OK);
  // Here the count is the whole file's size although no body was transferred, unlike the resumed
  // download, which counted its own part.
  EXPECT_EQ(third->receiver()->totalBytesRead(), static_cast<int64_t>(kBigSize));
  EXPECT_EQ(fs::file_size(target), kBigSize);
}

// Three retries after the first attempt make four, each with its own 5 seconds. Manual time lets
// the test stand just short of each deadline without really waiting.
TEST(AppHttpClient, SilentServerTimesOutOnThePlatformClockAfterEveryRetry) {
  Harness h(smallFixtures);
  auto clock = std::make_shared<platform::ManualClock>();
  // Installed before the request starts, so that its deadlines are set on this clock.
  platform::ScopedClock installed(clock);
  // With a last field of 0 the fault does not wear off, so all four attempts meet silence.
  h.testbed().set_fault({"/silent/", VM::FaultKind::kSilence, 0, "http", 0});

  auto r = VmpHttpRequest::initWithStringUrl(h.testbed().url("/silent/x"));
  r->config().timeout = 5;
  r->config().retryTimes = 3;
  auto done = h.start(r);
  for (int attempt = 1; attempt <= 4; ++attempt) {
    // The attempt's deadline is on the clock before its request goes out.
    ASSERT_TRUE(h.waitFaulted("GET /silent/x", attempt)) << "attempt " << attempt;
    ASSERT_EQ(clock->pending(), 1u) << "attempt " << attempt;
    // At 4.9 of 5 seconds the request must still be open; the zero wait below looks at the future
    // without blocking. The next 0.1 reaches the deadline, which starts another attempt or, after
    // the fourth, ends the request.
    clock->advance_seconds(4.9);
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    clock->advance_seconds(0.1);
  }
  ASSERT_TRUE(ready(done));
  EXPECT_FALSE(done.get());
  EXPECT_EQ(r->curlCode(), CURLE_OPERATION_TIMEDOUT);
  EXPECT_TRUE(r->error()->is(VmpHttpRequestErrorCode::kTimedOut));
  EXPECT_EQ(h.faultHits("/silent/"), 4);
}

TEST(AppHttpClient, FailedAnswerIsRetriedOnlyWhenAskedTo) {
  Harness h;
  const std::string url = h.testbed().url("/x");
  h.testbed().set_fault({"/x", VM::FaultKind::kMalformed, 0, "http", 0});
  for (bool always : {false, true}) {
    auto r = VmpHttpRequest::initWithStringUrl(url);
    r->config().retryTimes = 3;
    r->config().alwaysRetryWhenFailed = always;
    // The rule's hits add up over both rounds, so each round is measured from its own start: 1 hit
    // without the flag, then 1 + 3 = 4 with it.
    const int before = h.faultHits("/x");
    EXPECT_FALSE(r->startSynchronous());
    EXPECT_TRUE(r->error()->is(VmpHttpRequestErrorCode::kConnectionFailure));
    EXPECT_EQ(h.faultHits("/x") - before, always ? 4 : 1);
  }
}

TEST(AppHttpClient, SixSlowRequestsNeverHaveMoreThanFiveOnTheWire) {
  Harness h(smallFixtures);
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock installed(clock);
  h.testbed().set_fault({"/six/", VM::FaultKind::kSilence, 0, "http", 0});
  std::vector<std::future<bool>> results;
  std::vector<std::shared_ptr<VmpHttpRequest>> requests;
  for (int i = 0; i < 6; ++i) {
    // The paths differ but share the prefix /six/, so one fault rule holds and counts them all.
    requests.push_back(VmpHttpRequest::initWithStringUrl(h.testbed().url("/six/" + std::to_string(i))));
    requests.back()->config().timeout = 5;
    results.push_back(h.start(requests.back()));
  }
  ASSERT_TRUE(h.waitFaulted("GET /six/", 5));
  // Deadlines are set by the transfers, so the test polls for them. Exactly five means the sixth
  // request, still queued, has none yet; its 5 seconds begin when it gets a slot.
  ASSERT_TRUE(waitFor([&] { return clock->pending() == 5; }));
  EXPECT_EQ(VmpHttpRequestPerformer::shared()->waitRequestsCount(), 1u);
  EXPECT_EQ(VmpHttpRequestPerformer::shared()->concurrentCount(), 5);
  // Ends the five running requests together, which frees a slot for the sixth.
  clock->advance_seconds(5);
  ASSERT_TRUE(h.waitFaulted("GET /six/", 6));
  // Time may move on only when the old deadlines are gone and the sixth request's is set;
  // otherwise the next step could miss it.
  ASSERT_TRUE(waitFor([&] { return clock->pending() == 1; }));
  EXPECT_EQ(h.faultHits("/six/"), 6);
  clock->advance_seconds(5);
  for (auto& f : results) {
    ASSERT_TRUE(ready(f));
    EXPECT_FALSE(f.get());
  }
  for (auto& r : requests) EXPECT_TRUE(r->error()->is(VmpHttpRequestErrorCode::kTimedOut));
}

TEST(AppHttpClient, CancelStopsARunningTransferAtOnce) {
  Harness h(smallFixtures);
  h.testbed().set_fault({"/hang/", VM::FaultKind::kSilence, 0, "http", 0});
  auto r = VmpHttpRequest::initWithStringUrl(h.testbed().url("/hang/x"));
  auto done = h.start(r);
  // Makes sure the transfer is really under way, so that the cancel does not merely remove a
  // queued request.
  ASSERT_TRUE(h.waitFaulted("GET /hang/x"));
  r->cancel();
  // A shorter limit than the usual 30 seconds, because a cancelled transfer must not wait for the
  // silent server.
  ASSERT_TRUE(ready(done, std::chrono::seconds(5)));
  EXPECT_FALSE(done.get());
  EXPECT_EQ(r->curlCode(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_TRUE(r->error()->is(VmpHttpRequestErrorCode::kCancelled));
}

TEST(AppHttpClient, CookieFileIsLoadedAndRewrittenOnlyWhenAsked) {
  Harness h(smallFixtures);
  const std::string cookiePath = VmpHttpRequestPerformer::cookieFilePath();
  EXPECT_EQ(cookiePath, (h.documents() / "VmpCookie.txt").string());

  auto plain = VmpHttpRequest::initWithStringUrl(h.testbed().url("/hello.txt"));
  ASSERT_TRUE(plain->startSynchronous());
  // A request without cookie persistence must leave no file behind, even after a flush.
  VmpHttpRequestPerformer::flushCookies();
  EXPECT_FALSE(fs::exists(cookiePath));

  writeFile(cookiePath, "# Netscape HTTP Cookie File\n\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc123\n");
  auto withCookies = VmpHttpRequest::initWithStringUrl(h.testbed().url("/hello.txt"));
  withCookies->config().useCookiePersistence = true;
  ASSERT_TRUE(withCookies->startSynchronous());
  // The jar has to be flushed before the file is read back. The word "libcurl" is not in the text
  // written above, so finding it proves the file was rewritten and not just left alone.
  VmpHttpRequestPerformer::flushCookies();
  const std::string rewritten = slurp(cookiePath);
  EXPECT_NE(rewritten.find("# Netscape HTTP Cookie File"), std::string::npos);
  EXPECT_NE(rewritten.find("\tsid\tabc123"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("libcurl"), std::string::npos) << "written by libcurl's jar";
}

TEST(AppHttpClient, FormValuesAndMultipartPosts) {
  Harness h(smallFixtures);
  auto form = VmpHttpRequest::initWithStringUrl(h.testbed().url("/PC/form", "stats_http"));
  form->setMethod(VmpHttpRequest::Method::kPost);
  // The value comes first and the key second: this pair is sent as a=1. The space in the next
  // value must go out as %20, not as a plus sign.
  form->addPostValue("1", "a");
  form->addPostValue("two words", "b");
  ASSERT_TRUE(form->startSynchronous());
  EXPECT_FALSE(h.testbed().wait_received("stats", "POST /PC/form\ta=1&b=two%20words").empty());

  const auto logFile = h.dir() / "crash-20150101.log";
  writeFile(logFile, "crash report body");
  auto upload = VmpHttpRequest::initWithStringUrl(h.testbed().url("/PC/upload", "stats_http"));
  upload->setMethod(VmpHttpRequest::Method::kPost);
  upload->addPostValue("ignored", "v"); // the part replaces the form values
  upload->setPostFile(logFile.string(), "", "text/plain", "log");
  upload->header()["X-Client"] = "ipad";
  ASSERT_TRUE(upload->startSynchronous());
  EXPECT_EQ(upload->response().statusCode(), 200);
  const auto lines = h.testbed().wait_received("stats", "POST /PC/upload");
  // Asserted before lines[0] is used, and it also shows that the upload was sent once.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("name=\"log\"; filename=\"crash-20150101.log\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("crash report body"), std::string::npos);
  EXPECT_EQ(lines[0].find("ignored"), std::string::npos);
}

TEST(AppHttpClient, ConnectToSendsAnyHostToTheStandIn) {
  Harness h(smallFixtures);
  const std::string host = "media.velmorin.invalid";
  // Each entry reads host:port:connect-host:connect-port. Names under .invalid do not resolve, so
  // the request can succeed only through this override; port 80 matches the URL, which names none.
  VmpHttpRequestPerformer::setConnectTo({host + ":80:127.0.0.1:" + std::to_string(h.testbed().http_port())});
  auto r = VmpHttpRequest::initWithStringUrl("http://" + host + "/hello.txt");
  const bool ok = r->startSynchronous();
  // The setting belongs to the performer, not to the request, so it is cleared before the checks
  // to keep it from reaching later tests.
  VmpHttpRequestPerformer::setConnectTo({});
  EXPECT_TRUE(ok);
  EXPECT_EQ(bodyText(*r), "hello, velmorin\n");
}

} // namespace http_client_integration_test
} // namespace app_http_test
