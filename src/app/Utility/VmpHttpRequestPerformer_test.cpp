#include "app/Utility/VmpHttpRequestPerformer.h"

#include "app/Utility/VMPFtpImpl.h"
#include "app/Utility/VmpDataReceiver.h"
#include "app/Utility/VmpHttpRequest.h"
#include "app/Utility/VmpHttpRequestTestServer.h"
#include "platform/Dispatch.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// What the fake transfers did, shared by all of them.
class Board {
public:
  // The transfers run on the performer's threads and hold a reference to the
  // board: it outlives every transfer that started (bounded wait).
  ~Board() {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_active == 0; });
  }
  void started(int id) {
    std::lock_guard lock(m_mutex);
    m_started.push_back(id);
    ++m_active;
    m_maxActive = std::max(m_maxActive, m_active);
    m_cv.notify_all();
  }
  void ended() {
    std::lock_guard lock(m_mutex);
    --m_active;
    ++m_ended;
    m_cv.notify_all();
  }
  void waitUntil(int requestId, bool release) {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_released.count(requestId) > 0; });
    (void)release;
  }
  void release(int id) {
    std::lock_guard lock(m_mutex);
    m_released.insert(id);
    m_cv.notify_all();
  }
  // Waits (bounded; the transfers run on worker threads) until `n` have started.
  bool waitStarted(size_t n) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_started.size() >= n; });
  }
  // The transfers hold a reference to the board: a test waits for all of
  // them to end before the board goes out of scope.
  bool waitEnded(int n) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_ended >= n; });
  }
  std::vector<int> startedOrder() {
    std::lock_guard lock(m_mutex);
    return m_started;
  }
  int maxActive() {
    std::lock_guard lock(m_mutex);
    return m_maxActive;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<int> m_started;
  std::set<int> m_released;
  int m_active = 0;
  int m_ended = 0;
  int m_maxActive = 0;
};

// A request whose transfer waits until the test releases it.
class GatedRequest : public VmpHttpRequest {
public:
  static std::shared_ptr<GatedRequest> create(Board& board, int id, int32_t priority) {
    auto r = std::shared_ptr<GatedRequest>(new GatedRequest(board, id));
    r->config().priority = priority;
    return r;
  }
  int run() override {
    m_board.started(m_id);
    m_board.waitUntil(m_id, true);
    m_board.ended();
    return CURLE_OK;
  }
  bool readBodyCompleted() override { return true; }

private:
  GatedRequest(Board& board, int id) : VmpHttpRequest("http://example.invalid/"), m_board(board), m_id(id) {}
  Board& m_board;
  const int m_id;
};

TEST(VmpHttpRequestPerformerTest, SixRequestsRunFiveAtATime) {
  Board board;
  auto performer = VmpHttpRequestPerformer::create();
  auto callbacks = platform::dispatch::create_serial_queue("test.callbacks");
  std::vector<std::shared_ptr<GatedRequest>> requests;
  for (int i = 0; i < 6; ++i) {
    requests.push_back(GatedRequest::create(board, i, 1));
    requests.back()->pushToPerformer(performer, callbacks);
  }
  ASSERT_TRUE(board.waitStarted(5));
  EXPECT_EQ(performer->waitRequestsCount(), 1u);
  EXPECT_EQ(board.startedOrder().size(), 5u);
  board.release(2);
  ASSERT_TRUE(board.waitStarted(6));
  EXPECT_EQ(board.startedOrder().back(), 5);
  for (int i = 0; i < 6; ++i) board.release(i);
  ASSERT_TRUE(board.waitEnded(6));
  EXPECT_LE(board.maxActive(), 5);
}

TEST(VmpHttpRequestPerformerTest, WaitingRequestsStartByPriorityThenArrival) {
  Board board;
  auto performer = VmpHttpRequestPerformer::create();
  performer->setMaxConcurrentOperationCount(1);
  auto callbacks = platform::dispatch::create_serial_queue("test.callbacks");
  std::vector<std::shared_ptr<GatedRequest>> requests;
  // id: priority. 7 is out of range and waits as a normal request.
  const std::vector<std::pair<int, int32_t>> order = {{0, 1}, {10, 0}, {20, 2}, {11, 1}, {12, 7}, {21, 2}, {13, 0}};
  for (auto [id, priority] : order) {
    requests.push_back(GatedRequest::create(board, id, priority));
    requests.back()->pushToPerformer(performer, callbacks);
    if (id == 0) {
      ASSERT_TRUE(board.waitStarted(1));
    }
  }
  EXPECT_EQ(performer->waitRequestsCount(), order.size() - 1);
  for (auto [id, priority] : order) board.release(id);
  ASSERT_TRUE(board.waitStarted(order.size()));
  ASSERT_TRUE(board.waitEnded(static_cast<int>(order.size())));
  EXPECT_EQ(board.startedOrder(), (std::vector<int>{0, 20, 21, 11, 12, 10, 13}));
  EXPECT_EQ(board.maxActive(), 1);
}

TEST(VmpHttpRequestPerformerTest, CookieFileLinesSkipCommentsAndBlanks) {
  const std::string file = "# Netscape HTTP Cookie File\n"
                           "\n"
                           "127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1\n"
                           "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tb\t2\r\n"
                           "# a comment\n";
  const auto lines = VmpHttpRequestPerformer::cookieLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1");
  EXPECT_EQ(lines[1].rfind("#HttpOnly_", 0), 0u);
  EXPECT_TRUE(VmpHttpRequestPerformer::cookieLines("").empty());
}

// Clears the process-wide socket opener however a test ends.
struct OpenerReset {
  ~OpenerReset() { VmpHttpRequestPerformer::setSocketOpener({}); }
};

TEST(VmpHttpRequestPerformerTest, SocketOpenerMakesEveryConnectionAndIsOffByDefault) {
  VmpHttpRequestTestServer server([](const std::string&) {
    return VmpHttpRequestTestServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"};
  });
  ASSERT_TRUE(server.listening());
  const std::string served = server.url("/");
  const uint16_t port = static_cast<uint16_t>(std::stoi(served.substr(served.rfind(':') + 1)));
  // Port 1 of loopback: nothing listens there, so only the opener's socket reaches the server.
  const std::string url = "http://127.0.0.1:1/x";
  auto get = [&] {
    auto r = VmpHttpRequest::initWithStringUrl(url);
    auto receiver = std::make_shared<VmpDataReceiver>();
    r->setReceiver(receiver);
    const bool ok = r->startSynchronous();
    return ok && receiver->data() ? *receiver->data() : std::string("<failed>");
  };
  EXPECT_EQ(get(), "<failed>") << "without an opener libcurl connects by itself";

  OpenerReset reset;
  std::atomic<int> opened{0};
  VmpHttpRequestPerformer::setSocketOpener([&](curl_sockaddr& address) {
    ++opened;
    if (address.family != AF_INET) return -1;
    reinterpret_cast<sockaddr_in*>(&address.addr)->sin_port = htons(port);
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  });
  EXPECT_EQ(get(), "hello");
  EXPECT_EQ(opened.load(), 1);
  EXPECT_EQ(server.requests(), 1);

  VmpHttpRequestPerformer::setSocketOpener({});
  EXPECT_EQ(get(), "<failed>");
  EXPECT_EQ(opened.load(), 1);
}

// The FTP upload opens its connections through the same opener: one that
// refuses fails the upload without touching the network.
TEST(VmpHttpRequestPerformerTest, FtpUploadConnectsThroughTheSocketOpener) {
  class Ends : public VMPFtpStreamDelegate {
  public:
    void streamHandleEvent(VMPFtpImpl&, VMPFtpStreamEvent event) override {
      if (event != VMPFtpStreamEvent::kEndEncountered && event != VMPFtpStreamEvent::kErrorOccurred) return;
      std::lock_guard lock(mutex);
      ended = true;
      cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
  };
  const auto file = std::filesystem::temp_directory_path() / ("vm.ftpopener." + std::to_string(::getpid()));
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("log lines", f);
    std::fclose(f);
  }
  OpenerReset reset;
  std::atomic<int> opened{0};
  VmpHttpRequestPerformer::setSocketOpener([&](curl_sockaddr&) {
    ++opened;
    return -1;
  });
  auto ftp = VMPFtpImpl::initWithFilePathName(file.string(), "ftp://127.0.0.1:1/logs", "up.log", "u", "p");
  auto ends = std::make_shared<Ends>();
  ftp->setStreamDelegate(ends);
  ASSERT_TRUE(ftp->uploadStart(platform::dispatch::create_serial_queue("test.ftp.events")));
  {
    std::unique_lock lock(ends->mutex);
    ASSERT_TRUE(ends->cv.wait_for(lock, std::chrono::seconds(20), [&] { return ends->ended; }));
  }
  EXPECT_EQ(ftp->ftpSendState(), VMPFtpImpl::kFailed);
  EXPECT_GE(opened.load(), 1);
  std::filesystem::remove(file);
}

} // namespace
