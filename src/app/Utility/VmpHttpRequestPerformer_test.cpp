/*
 * Tests the performer's concurrency limit, its waiting order and its cookie-line splitter without
 * network traffic. GatedRequest replaces the transfer with a block on a Board shared by the
 * requests of a test: run() reports its start, sleeps until the test releases its id, then reports
 * its end. The test thread pushes requests, waits for the expected number of starts, inspects the
 * performer and the board, and releases the ids so that the worker threads can finish before the
 * board is destroyed.
 */
#include "app/Utility/VmpHttpRequestPerformer.h"

#include "app/Utility/VmpHttpRequest.h"
#include "platform/Dispatch.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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
    // The peak is updated under the same lock as the count, so even a brief overlap is still
    // visible to a test that reads it at the end.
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
  // A release is remembered, not just signalled: an id released before its transfer starts passes
  // waitUntil() at once, and releasing it twice changes nothing. All waiters are woken because
  // each checks for its own id.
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
  // Grows in start order and is never shortened, so its size is the total number of starts, not
  // the number now running.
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
  // ended() comes before the return, while the request still holds its place in the performer;
  // otherwise the next start could be counted on top of this one and push maxActive() over the
  // limit.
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
  // Ending id 2 frees one of the five places, which goes to the one waiting request, so the last
  // start must be id 5.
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
    // Id 0 must hold the single place before the rest are pushed, so that the other six wait and
    // the lists alone decide their order.
    if (id == 0) {
      ASSERT_TRUE(board.waitStarted(1));
    }
  }
  EXPECT_EQ(performer->waitRequestsCount(), order.size() - 1);
  // With every id released up front, each request runs straight through when its turn comes.
  // Priority 2 goes first (20, 21), then 1 together with the out-of-range 7 (11, 12), then 0 (10,
  // 13), although 10 arrived first of the six.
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
  // Five input lines give two cookies: a line starting with "#HttpOnly_" counts as one despite its
  // leading "#".
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1");
  EXPECT_EQ(lines[1].rfind("#HttpOnly_", 0), 0u);
  EXPECT_TRUE(VmpHttpRequestPerformer::cookieLines("").empty());
}

} // namespace
