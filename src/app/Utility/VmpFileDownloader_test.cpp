// The HTTP client against a loopback server that answers what real servers
// sometimes do: a redirect loop, an error page for a download, and headers
// followed by silence. The stall is timed on a manual platform clock.

#include "app/Utility/VmpFileDownloader.h"

#include "app/Utility/VmpHttpRequestDelegate.h"
#include "app/Utility/VmpHttpRequestTestServer.h"
#include "platform/AppHome.h"
#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "platform/PlatformLog.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A guard against hangs only: every wait ends as soon as its event comes.
constexpr auto kGuard = std::chrono::seconds(30);

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::string answer(int status, const std::string& reason, const std::string& body,
                   const std::string& extraHeaders = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extraHeaders + "\r\n" + body;
}

// Counts the body bytes a request hands on (on the transfer's thread).
class BodyCounter : public VmpHttpRequestDelegate {
public:
  void didReceiveData(const std::shared_ptr<VmpHttpRequest>&, std::string_view data) override { bytes += data.size(); }
  std::atomic<size_t> bytes{0};
};

class HttpClientAgainstOddServers : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vm.httpodd." + std::to_string(::getpid()) + "." +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path m_dir;
  std::vector<std::string> m_log;
  std::mutex m_logMutex;
  platform::ScopedLogSink m_sink{[this](std::string_view line) {
    std::lock_guard lock(m_logMutex);
    m_log.emplace_back(line);
  }};
};

TEST_F(HttpClientAgainstOddServers, ARedirectLoopEndsAtTheCapWithTheConnectionCode) {
  // A server that redirects every request to itself; after 1,000 hops it
  // gives up and answers, so that a client without a cap fails this test
  // rather than hanging it.
  std::atomic<int> hops{0};
  VmpHttpRequestTestServer server([&](const std::string&) -> VmpHttpRequestTestServer::Answer {
    if (++hops > 1000) return {answer(200, "OK", "escaped")};
    return {answer(302, "Found", "", "Location: /loop\r\n")};
  });
  ASSERT_TRUE(server.listening());

  struct Case {
    int64_t maxRedirects; // as set by the caller; the default first
    int64_t followed;
  };
  const Case cases[] = {{VmpHttpRequestconfig{}.maxRedirects, 20}, {-1, 20}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxRedirects);
    hops = 0;
    auto r = VmpHttpRequest::initWithStringUrl(server.url("/loop"));
    r->config().maxRedirects = c.maxRedirects;
    EXPECT_FALSE(r->startSynchronous());
    EXPECT_EQ(r->curlCode(), CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(hops.load(), c.followed + 1) << "the first request and each redirect followed";
    ASSERT_TRUE(r->error().has_value());
    EXPECT_TRUE(r->error()->is(VmpHttpRequestErrorCode::kConnectionFailure)) << r->error()->code;
    EXPECT_TRUE(r->error()->reason.empty()) << "the codes carry no text";
  }
  std::lock_guard lock(m_logMutex);
  EXPECT_TRUE(m_log.empty()) << "a failed request writes no log line: " << m_log.front();
}

TEST_F(HttpClientAgainstOddServers, AnErrorStatusIsAFailedDownloadAndNoFile) {
  const std::string page = "<html>not here</html>";
  VmpHttpRequestTestServer server([&](const std::string& target) -> VmpHttpRequestTestServer::Answer {
    if (target == "/missing") return {answer(404, "Not Found", page)};
    if (target == "/broken") return {answer(500, "Internal Server Error", page)};
    if (target == "/gone") return {answer(302, "Found", "", "Location: /missing\r\n")};
    if (target == "/unchanged") return {"HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"};
    if (target == "/choices") return {answer(300, "Multiple Choices", page)};
    return {answer(200, "OK", "the film")};
  });
  ASSERT_TRUE(server.listening());

  struct Case {
    std::string target;
    int status;
    bool resume;        // a temporary file of page.size() bytes is there already
  };
  const Case cases[] = {
      {"/missing", 404, false},
      {"/broken", 500, false},
      {"/gone", 404, false},   // the error comes after a redirect
      {"/missing", 404, true}, // the probe's answer; the page's length equals the file's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + (c.resume ? " resumed" : ""));
    const fs::path final = m_dir / "film.mp4";
    const fs::path temp = m_dir / "film.mp4.part";
    fs::remove(final);
    fs::remove(temp);
    const std::string earlier(page.size(), 'x');
    if (c.resume) writeFile(temp, earlier);
    auto d = VmpFileDownloader::initWithStringUrl(server.url(c.target), final.string(), temp.string());
    d->setSupportResumedDownload(c.resume);
    EXPECT_FALSE(d->startSynchronous());
    EXPECT_EQ(d->curlCode(), CURLE_OK);
    ASSERT_TRUE(d->error().has_value());
    EXPECT_TRUE(d->error()->is(VmpHttpRequestErrorCode::kBodyIncomplete)) << d->error()->code;
    EXPECT_EQ(d->response().statusCode(), c.status);
    EXPECT_FALSE(fs::exists(final)) << "the error page was kept as the film";
    if (c.resume) {
      EXPECT_EQ(slurp(temp), earlier) << "the error page reached the temporary file";
    } else {
      EXPECT_EQ(slurp(temp), "") << "the error page reached the temporary file";
    }
  }

  // The same downloader against a good answer still finishes.
  const fs::path final = m_dir / "good.mp4";
  auto ok = VmpFileDownloader::initWithStringUrl(server.url("/good"), final.string(), (m_dir / "good.part").string());
  ASSERT_TRUE(ok->startSynchronous()) << ok->curlCode();
  EXPECT_EQ(slurp(final), "the film");
}

// A downloader sets no speed limit of its own; one whose caller sets the
// low-speed check ends a stalled download timed out, the bytes that came kept.
TEST_F(HttpClientAgainstOddServers, ADownloadThatStallsAfterItsHeadersEndsByTheCallersLowSpeedCheck) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scoped(clock);
  VmpHttpRequestTestServer server([](const std::string&) -> VmpHttpRequestTestServer::Answer {
    return {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst bytes", true};
  });
  ASSERT_TRUE(server.listening());

  const fs::path final = m_dir / "film.mp4";
  const fs::path temp = m_dir / "film.mp4.part";
  auto d = VmpFileDownloader::initWithStringUrl(server.url("/film"), final.string(), temp.string());
  EXPECT_EQ(d->config().lowSpeedLimit, 0);
  d->config().lowSpeedLimit = 1;
  d->config().lowSpeedTime = 30;
  auto received = std::make_shared<BodyCounter>();
  d->setDelegate(received);
  auto done = std::async(std::launch::async, [d] { return d->startSynchronous(); });
  ASSERT_TRUE(server.waitStalled());
  // The few bytes that came have reached the downloader before the clock moves.
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (received->bytes.load() < 11 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(received->bytes.load(), 11u);

  clock->advance_seconds(29);
  EXPECT_NE(done.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  clock->advance_seconds(1);
  ASSERT_EQ(done.wait_for(kGuard), std::future_status::ready) << "the stalled download never ended";
  EXPECT_FALSE(done.get());
  EXPECT_EQ(d->curlCode(), CURLE_OPERATION_TIMEDOUT);
  ASSERT_TRUE(d->error().has_value());
  EXPECT_TRUE(d->error()->is(VmpHttpRequestErrorCode::kTimedOut));
  EXPECT_FALSE(fs::exists(final));
  EXPECT_EQ(slurp(temp), "first bytes") << "a later resume continues from what came";
}

} // namespace
