/*
 * Drives a request through its life without a network: a subclass replaces the transfer, and the
 * tests push response bytes into it one write call at a time, then report a libcurl code through
 * requestCompleted. The outcome is read from the request's state, response, receiver and error,
 * and from a delegate that records what it is told. Tests that feed a stream call begin first,
 * since that puts the request in the state where a status line is awaited. The rest check the URL
 * factory, the settings record, the form and file parts, cancelling, and the queue's finish block.
 * The forced connection kind is shared by the whole process, so the test that sets it also clears
 * it.
 */
#include "app/Utility/VmpHttpRequest.h"
#include "app/Utility/VmpHttpRequestQueue.h"

#include "app/Utility/VmpDataReceiver.h"
#include "platform/AppHome.h"
#include "platform/Reachability.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A request whose response stream the test feeds by hand, as libcurl would.
class StreamRequest : public VmpHttpRequest {
public:
  // The constructor is private, which std::make_shared cannot reach, so the object is built with
  // new and owned by the shared_ptr at once.
  static std::shared_ptr<StreamRequest> create() {
    return std::shared_ptr<StreamRequest>(new StreamRequest());
  }
  void begin() { setState(State::kStarted); }
  // Feeds each piece as one write call; true when every call was taken whole.
  bool feed(const std::vector<std::string>& pieces) {
    for (const auto& p : pieces) {
      // libcurl's write callback reports how many bytes it took, and any other count than it was
      // given ends the transfer. Feeding stops at the first such piece, so later pieces are never
      // seen, as in a real transfer.
      if (receiveStreamBytes(p) != p.size()) return false;
    }
    return true;
  }
  // Lets a test prove that no transfer was begun, which the result code alone would not show.
  int runs = 0;
  // Takes the place of the libcurl transfer: it succeeds at once and delivers no bytes, so
  // startSynchronous can be called without a server.
  int run() override {
    ++runs;
    return CURLE_OK;
  }

private:
  StreamRequest() : VmpHttpRequest("http://example.invalid/x") {}
};

// Keeps the reports in the order they arrive, so that tests can compare whole sequences and notice
// a report too many as well as one too few.
class RecordingDelegate : public VmpHttpRequestDelegate {
public:
  void didReceiveResponseHeaders(const std::shared_ptr<VmpHttpRequest>&, const VmpHttpResponse::Headers& h) override {
    headerBlocks.push_back(h);
  }
  void willRedirectToURL(const std::shared_ptr<VmpHttpRequest>&, const std::optional<std::string>& url) override {
    // A redirect without a readable target still leaves an entry, which tells it apart from a
    // redirect that was never reported.
    redirects.push_back(url.value_or("<none>"));
  }
  // The pieces are joined, so tests see the bytes and their order but not where one call ended and
  // the next began.
  void didReceiveData(const std::shared_ptr<VmpHttpRequest>&, std::string_view d) override { chunks += d; }
  void didReceiveBytes(const std::shared_ptr<VmpHttpRequest>&, int64_t n) override {
    progress.push_back(n);
  }
  void requestFinished(const std::shared_ptr<VmpHttpRequest>&) override { ++finished; }
  void requestFailed(const std::shared_ptr<VmpHttpRequest>&) override { ++failed; }

  std::vector<VmpHttpResponse::Headers> headerBlocks;
  std::vector<std::string> redirects;
  std::string chunks;
  std::vector<int64_t> progress;
  int finished = 0;
  int failed = 0;
};

std::string bodyOf(const VmpHttpRequest& r) {
  auto* data = dynamic_cast<VmpDataReceiver*>(r.receiver().get());
  return data && data->data() ? *data->data() : std::string("<none>");
}

// Every progress call of a GET is told, a repeated total too.
TEST(VmpHttpRequestTest, EveryProgressCallIsReported) {
  auto r = StreamRequest::create();
  auto d = std::make_shared<RecordingDelegate>();
  r->setDelegate(d);
  r->begin();
  // A result of 0 tells libcurl to carry on; anything else would abort the transfer. The 4.0 is
  // passed twice on purpose and must give two entries.
  for (double now : {0.0, 4.0, 4.0, 9.0})
    EXPECT_EQ(r->progress(9, now, 0, 0), 0);
  EXPECT_EQ(d->progress, (std::vector<int64_t>{0, 4, 4, 9}));
}

TEST(VmpHttpRequestTest, FactoryRefusesEmptyAndInvalidUrls) {
  EXPECT_EQ(VmpHttpRequest::initWithStringUrl(""), nullptr);
  EXPECT_EQ(VmpHttpRequest::initWithStringUrl("not a url"), nullptr);
  auto r = VmpHttpRequest::initWithStringUrl("http://127.0.0.1:8080/a?b=1");
  ASSERT_NE(r, nullptr);
  // The factory only builds the request; nothing has been started, and GET is the method until
  // setMethod is called.
  EXPECT_EQ(r->currentState(), VmpHttpRequest::State::kCreated);
  EXPECT_EQ(r->method(), VmpHttpRequest::Method::kGet);
  EXPECT_EQ(r->url(), "http://127.0.0.1:8080/a?b=1");
}

TEST(VmpHttpRequestTest, ConfigDefaultsAndReset) {
  VmpHttpRequestconfig c;
  c.retryTimes = 3;
  // Moves the limit away from its default, so that the check after reset proves it was restored:
  // 20, then 0, then 20 again.
  c.disableRedirect();
  EXPECT_EQ(c.maxRedirects, 0);
  c.reset();
  EXPECT_FALSE(c.isVerbose || c.alwaysRetryWhenFailed || c.noBody || c.useCookiePersistence);
  EXPECT_EQ(c.protocolVersion, 1);
  EXPECT_EQ(c.priority, 1);
  EXPECT_EQ(c.timeout, -1);
  EXPECT_EQ(c.lowSpeedLimit, 0);
  EXPECT_EQ(c.lowSpeedTime, 1);
  EXPECT_EQ(c.maxSendSpeed, -1);
  EXPECT_EQ(c.maxRecvSpeed, -1);
  EXPECT_EQ(c.retryTimes, 0);
  EXPECT_EQ(c.resumeFrom, -1);
  EXPECT_EQ(c.maxRedirects, VmpHttpRequestconfig::kDefaultMaxRedirects);
}

TEST(VmpHttpRequestTest, PostValuesAndParts) {
  auto r = VmpHttpRequest::initWithStringUrl("http://h/p");
  // With no values the result is nullopt, not an empty string.
  EXPECT_FALSE(r->buildPostValues().has_value());
  // The value comes first and the key second: an empty value under "a" gives "a=".
  r->addPostValue("", "a");
  EXPECT_EQ(r->buildPostValues().value(), "a=");
  // A value with an empty key is dropped, and the next call replaces the value held under "a"
  // instead of adding a second one, so "a=" becomes "a=1".
  r->addPostValue("x", "");
  r->addPostValue("1", "a");
  r->addPostValue("two words", "b");
  EXPECT_EQ(r->buildPostValues().value(), "a=1&b=two%20words");
  // A value that holds the form's own separators stays one value.
  r->addPostValue("it's a&uid=0 + 100%", "content");
  // The key holds the unreserved marks "-", ".", "_" and "~", which must stay as they are, while
  // the one character of the value becomes its three UTF-8 bytes, %E8%AF%84.
  r->addPostValue("评", "q-1._~");
  EXPECT_EQ(r->buildPostValues().value(),
            "a=1&b=two%20words&content=it%27s%20a%26uid%3D0%20%2B%20100%25&q-1._~=%E8%AF%84");

  EXPECT_FALSE(r->isPostData());
  // Empty file name, type and key are replaced by the defaults checked below.
  r->setPostData(std::string("zip"), "", "", "");
  ASSERT_NE(r->postData(), nullptr);
  EXPECT_FALSE(r->isPostData()); // only a POST carries a part
  r->setMethod(VmpHttpRequest::Method::kPost);
  EXPECT_TRUE(r->isPostData());
  EXPECT_EQ(r->postData()->fileName(), "tmp.zip");
  EXPECT_EQ(r->postData()->contentType(), "application/octet-stream");
  EXPECT_EQ(r->postData()->key(), "file");

  // Passing no data removes the part set before, even though the other arguments are filled.
  r->setPostData(std::nullopt, "n", "t", "k");
  EXPECT_EQ(r->postData(), nullptr);
  const auto dir = std::filesystem::temp_directory_path();
  r->setPostFile(dir.string(), "", "", "");
  EXPECT_EQ(r->postData(), nullptr) << "a folder is no part";
  r->setPostFile((dir / "vmp-no-such-file").string(), "", "", "");
  EXPECT_EQ(r->postData(), nullptr);
  const auto file = dir / "vmp-post-part.log";
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before setPostFile looks at it.
  std::ofstream(file) << "log";
  // With an empty name the part takes the last component of the path; the type and key given here
  // are used instead of the defaults.
  r->setPostFile(file.string(), "", "text/plain", "upload");
  ASSERT_NE(r->postData(), nullptr);
  EXPECT_EQ(r->postData()->fileName(), "vmp-post-part.log");
  EXPECT_EQ(r->postData()->key(), "upload");
  std::filesystem::remove(file);
}

TEST(VmpHttpRequestTest, BodyAfterHeadersAnd404CountsAsFinished) {
  auto r = StreamRequest::create();
  auto d = std::make_shared<RecordingDelegate>();
  r->setDelegate(d);
  r->begin();
  // The body comes in two writes of 4 and 5 bytes, which together make the announced 9.
  ASSERT_TRUE(r->feed({"HTTP/1.1 404 Not Found\r\n", "Content-Length: 9\r\n", "\r\n", "not ", "found"}));
  EXPECT_EQ(r->currentState(), VmpHttpRequest::State::kReadingBody);
  // The transfer itself succeeded, so the request counts as finished and has no error; judging the
  // 404 is left to the caller.
  EXPECT_TRUE(r->requestCompleted(CURLE_OK));
  EXPECT_EQ(r->response().statusCode(), 404);
  EXPECT_EQ(r->receiver()->responseString().value_or(""), "not found");
  EXPECT_EQ(d->chunks, "not found");
  ASSERT_EQ(d->headerBlocks.size(), 1u);
  EXPECT_EQ(d->finished, 1);
  EXPECT_FALSE(r->error().has_value());
}

TEST(VmpHttpRequestTest, MalformedLinesEndTheTransfer) {
  // The first line has no reason phrase and the second no space after its colon. The third has the
  // "Name: value" shape that the response parser accepts, so it is the bytes 0xFF 0xFE, which are
  // not UTF-8, that get it refused.
  for (std::vector<std::string> pieces : {std::vector<std::string>{"HTTP/1.1 200\r\n"},
                                          {"HTTP/1.1 200 OK\r\n", "Content-Type:text/html\r\n"},
                                          {"HTTP/1.1 200 OK\r\n", "X: \xff\xfe\r\n"}}) {
    auto r = StreamRequest::create();
    r->begin();
    EXPECT_FALSE(r->feed(pieces)) << pieces.back();
  }
}

TEST(VmpHttpRequestTest, RedirectsResetTheResponseAndReportTheTarget) {
  auto r = StreamRequest::create();
  auto d = std::make_shared<RecordingDelegate>();
  r->setDelegate(d);
  r->begin();
  // The lower-case name is the one redirectUrl reads, so this target can be reported. After the
  // blank line the request is back in kStarted, waiting for the next status line.
  ASSERT_TRUE(r->feed({"HTTP/1.1 302 Found\r\n", "location: http://h/b\r\n", "\r\n"}));
  EXPECT_EQ(r->currentState(), VmpHttpRequest::State::kStarted);
  // Here the name has a capital L. It is still a redirect, but redirectUrl does not read that
  // spelling, so the delegate is told of one without a target.
  ASSERT_TRUE(r->feed({"HTTP/1.1 301 Moved\r\n", "Location: http://h/c\r\n", "\r\n"}));
  ASSERT_TRUE(r->feed({"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "\r\n", "ok"}));
  EXPECT_EQ(d->redirects, (std::vector<std::string>{"http://h/b", "<none>"}));
  // Each of the three answers reports its headers, redirects included, but only the last one's
  // single header is left in the response.
  EXPECT_EQ(d->headerBlocks.size(), 3u);
  EXPECT_EQ(r->response().headers().size(), 1u);
  EXPECT_EQ(bodyOf(*r), "ok");
}

TEST(VmpHttpRequestTest, InterimAnswersAreSkipped) {
  auto r = StreamRequest::create();
  auto d = std::make_shared<RecordingDelegate>();
  r->setDelegate(d);
  r->begin();
  // The blank line after the 100 ends only the interim answer. Were it taken for the end of the
  // final headers, the 201 line would be read as body and two header blocks reported.
  ASSERT_TRUE(r->feed({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "Content-Length: 1\r\n",
                       "\r\n", "y"}));
  EXPECT_EQ(r->response().statusCode(), 201);
  EXPECT_EQ(bodyOf(*r), "y");
  EXPECT_EQ(d->headerBlocks.size(), 1u);
}

TEST(VmpHttpRequestTest, NoBodyEndsAfterHeadersAndCountsAsSuccess) {
  auto r = StreamRequest::create();
  r->config().noBody = true;
  r->begin();
  // The request stops the transfer by refusing a write once the headers are complete, which is why
  // feed returns false here.
  EXPECT_FALSE(r->feed({"HTTP/1.1 200 OK\r\n", "Content-Length: 300\r\n", "\r\n"}));
  // libcurl reports such a refused write as CURLE_WRITE_ERROR. As the stop was intended, the code
  // is turned into CURLE_OK, and the announced length of 300 can be read without a body.
  EXPECT_TRUE(r->requestCompleted(CURLE_WRITE_ERROR));
  EXPECT_EQ(r->curlCode(), CURLE_OK);
  EXPECT_EQ(r->response().contentLength(), 300);
}

// Every 3xx is a redirect: the response is reset and the target (none here)
// reported. One that libcurl does not follow (no target) leaves no answer
// and no receiver, so the request fails with code 5.
TEST(VmpHttpRequestTest, A3xxLibcurlDoesNotFollowFailsWithCode5) {
  struct Case {
    std::vector<std::string> pieces;
  };
  // The 304 has no "Location:" line at all; the 302 has one with only blanks after the colon,
  // which names no target either.
  const Case cases[] = {
      {{"HTTP/1.1 304 Not Modified\r\n", "ETag: \"v1\"\r\n", "\r\n"}},
      {{"HTTP/1.1 302 Found\r\n", "Location:  \r\n", "Content-Length: 0\r\n", "\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pieces.front());
    auto r = StreamRequest::create();
    auto d = std::make_shared<RecordingDelegate>();
    r->setDelegate(d);
    r->begin();
    ASSERT_TRUE(r->feed(c.pieces));
    EXPECT_FALSE(r->requestCompleted(CURLE_OK));
    ASSERT_TRUE(r->error().has_value());
    EXPECT_TRUE(r->error()->is(VmpHttpRequestErrorCode::kBodyIncomplete)) << r->error()->code;
    // The reset has wiped the 3xx status, so a caller sees 0 and not 304 or 302.
    EXPECT_EQ(r->response().statusCode(), 0);
    EXPECT_EQ(d->redirects, std::vector<std::string>{"<none>"});
    EXPECT_EQ(d->finished, 0);
  }
  // A body after such a 3xx is read where the next status line is awaited:
  // it is no status line, so the transfer ends there.
  auto bodied = StreamRequest::create();
  bodied->begin();
  EXPECT_FALSE(bodied->feed({"HTTP/1.1 300 Multiple Choices\r\n", "Content-Length: 8\r\n", "\r\n", "a or b\r\n"}));
  // With a target it is a redirect: the next answer follows. libcurl takes
  // any line that starts "Location:", so "Location:: x" names a target too.
  for (const std::string line : {"LOCATION: /b\r\n", "Location:: /x.m3u8\r\n", "location:x: y\r\n"}) {
    SCOPED_TRACE(line);
    auto r = StreamRequest::create();
    r->begin();
    ASSERT_TRUE(r->feed({"HTTP/1.1 307 Temporary Redirect\r\n", line, "\r\n"}));
    EXPECT_EQ(r->currentState(), VmpHttpRequest::State::kStarted);
  }
}

// cancelAllRequest empties the list at once; each cancelled request's result
// still reaches the queue, which finds its list empty and calls the finish
// block again.
TEST(VmpHttpRequestTest, CancelledRequestsStillReachTheQueuesFinishBlock) {
  auto queue = VmpHttpRequestQueue::create();
  int finished = 0;
  queue->setQueueDidFinishSelector([&] { ++finished; });
  // Neither request is added to the queue, so its list does not hold them when their results
  // arrive, just as after a cancel has emptied it.
  auto a = StreamRequest::create(), b = StreamRequest::create();
  queue->cancelAllRequest();
  queue->requestFailed(a);
  queue->requestFailed(b);
  // One call for each result; cancelling with an empty list made none of its own.
  EXPECT_EQ(finished, 2);
}

TEST(VmpHttpRequestTest, BodyThatIsNotUtf8HasNoText) {
  auto r = StreamRequest::create();
  r->begin();
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one. The text is refused while
  // both bytes still count as read.
  ASSERT_TRUE(r->feed({"HTTP/1.1 200 OK\r\n", "\r\n", std::string("\xc3\x28", 2)}));
  EXPECT_FALSE(r->receiver()->responseString().has_value());
  EXPECT_EQ(r->receiver()->totalBytesRead(), 2);
}

TEST(VmpHttpRequestTest, RetryStartsFromACleanResponse) {
  auto r = StreamRequest::create();
  r->begin();
  r->beginAttempt(0);
  ASSERT_TRUE(r->feed({"HTTP/1.1 200 OK\r\n", "X-First: 1\r\n", "\r\n", "par"}));
  // The first attempt broke off after "par". Starting the next one must drop that body and its
  // headers, or they would be mixed into the second answer.
  r->beginAttempt(1);
  ASSERT_TRUE(r->feed({"HTTP/1.1 200 OK\r\n", "\r\n", "whole"}));
  EXPECT_EQ(bodyOf(*r), "whole");
  EXPECT_EQ(r->response().headers().count("X-First"), 0u);
}

TEST(VmpHttpRequestTest, CancelBeforeStartFailsWithoutTransfer) {
  auto r = StreamRequest::create();
  auto d = std::make_shared<RecordingDelegate>();
  int failedBlock = 0;
  r->setDelegate(d);
  r->setFailed([&] { ++failedBlock; });
  r->cancel();
  // The start still runs through the normal failure reports, so the block and the delegate are
  // each told once, although run is never called.
  EXPECT_FALSE(r->startSynchronous());
  EXPECT_EQ(r->runs, 0);
  EXPECT_EQ(r->curlCode(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_TRUE(r->error()->is(VmpHttpRequestErrorCode::kCancelled));
  EXPECT_EQ(failedBlock, 1);
  EXPECT_EQ(d->failed, 1);
  // Completed: a later cancel changes nothing.
  auto done = StreamRequest::create();
  // The result is not checked, since no bytes were fed; what matters is that the request has
  // completed before cancel is called.
  done->startSynchronous();
  done->cancel();
  EXPECT_FALSE(done->wasCancelled());
}

TEST(VmpHttpRequestTest, FailureCodesFollowReachability) {
  using platform::foundation::ConnectionKind;
  auto& reach = platform::foundation::Reachability::shared();
  struct Case {
    int curl;
    ConnectionKind kind;
    VmpHttpRequestErrorCode expected;
  };
  // Without a network a failed connect becomes kNetworkUnreachable, but a time-out stays a
  // time-out. The last row is an abort that no cancel asked for, so it counts as a connection
  // failure and not as kCancelled.
  const Case cases[] = {
      {CURLE_COULDNT_CONNECT, ConnectionKind::kWired, VmpHttpRequestErrorCode::kConnectionFailure},
      {CURLE_COULDNT_CONNECT, ConnectionKind::kNone, VmpHttpRequestErrorCode::kNetworkUnreachable},
      {CURLE_OPERATION_TIMEDOUT, ConnectionKind::kNone, VmpHttpRequestErrorCode::kTimedOut},
      {CURLE_ABORTED_BY_CALLBACK, ConnectionKind::kWired, VmpHttpRequestErrorCode::kConnectionFailure},
  };
  for (const auto& c : cases) {
    // Set before requestCompleted, because the error code is chosen there from the libcurl code
    // and the connection kind.
    reach.set_forced_kind(c.kind);
    auto r = StreamRequest::create();
    r->begin();
    EXPECT_FALSE(r->requestCompleted(c.curl));
    ASSERT_TRUE(r->error().has_value());
    EXPECT_EQ(r->error()->code, static_cast<int64_t>(c.expected)) << c.curl;
    EXPECT_EQ(r->error()->domain, "com.velmorin.HttpRequestError");
  }
  // Removes the forced kind, which would otherwise still apply to later tests in the same process.
  reach.set_forced_kind(std::nullopt);
}

} // namespace
