#include "kernel/LocalIO/CVmMessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "kernel/LocalIO/VmLocalIOTestSupport.h"
#include "foundation/VmClock.h"

namespace {

// Records what it is handed; handler of id 100 posts id 101 to queue 0.
class RecordingAnalysis : public IVmMessageAnalysis {
public:
  int32_t register_handlers() override { return 0; }
  int32_t dispatch(int32_t id, void* data) override {
    seen.push_back(id);
    if (id == 100) CVmMessagePump::instance()->post(0, 101, nullptr);
    if (id == 200 && on_200) on_200();
    if (data != nullptr && id != message::kSyncMessage) message::release(data);
    if (id == message::kSyncMessage && answer_sync) {
      auto* s = message::record_cast<message::synmsg>(data);
      s->done->set();
    }
    return 0;
  }
  std::vector<int32_t> seen;
  bool answer_sync = true;
  std::function<void()> on_200;
};

class PumpTest : public ::testing::Test {
protected:
  void SetUp() override {
    CVmMessagePump::destroy_instance();
    auto analysis = std::make_unique<RecordingAnalysis>();
    recorder = analysis.get();
    CVmMessagePump::instance()->set_ui_analysis(std::move(analysis));
    CVmMessagePump::instance()->set_player_analysis(std::make_unique<RecordingAnalysis>());
    ASSERT_EQ(CVmMessagePump::instance()->init_queues(), 0);
  }
  void TearDown() override { CVmMessagePump::destroy_instance(); }
  CVmMessagePump& pump() { return *CVmMessagePump::instance(); }
  RecordingAnalysis* recorder = nullptr;
};

// A pump missing an analysis refuses, and says which one: nothing would
// answer those requests but a stand-in that makes answers up.
TEST(PumpStart, AMissingAnalysisIsRefusedWithTheReason) {
  struct Case {
    bool ui, player;
    const char* reason;
  };
  const Case cases[] = {
      {false, false, "no UI analysis and no player analysis installed"},
      {false, true, "no UI analysis installed: the application's requests cannot be answered"},
      {true, false, "no player analysis installed: the player's requests cannot be answered"},
  };
  for (const Case& c : cases) {
    CVmMessagePump pump;
    if (c.ui) pump.set_ui_analysis(std::make_unique<RecordingAnalysis>());
    if (c.player) pump.set_player_analysis(std::make_unique<RecordingAnalysis>());
    testing::internal::CaptureStderr();
    EXPECT_EQ(pump.init_queues(), -1) << c.reason;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(std::string("message pump: ") + c.reason), std::string::npos) << said;
    EXPECT_NE(pump.missing_analyses().find(c.reason), std::string::npos);
  }
  CVmMessagePump whole;
  whole.set_ui_analysis(std::make_unique<RecordingAnalysis>());
  whole.set_player_analysis(std::make_unique<RecordingAnalysis>());
  EXPECT_EQ(whole.init_queues(), 0);
  EXPECT_EQ(whole.missing_analyses(), "");
}

TEST_F(PumpTest, PostAndTakeBounds) {
  EXPECT_EQ(pump().post(5, 1, nullptr), -1);
  EXPECT_EQ(pump().post(-1, 1, nullptr), -1);
  for (int q = 0; q < 5; ++q)
    EXPECT_EQ(pump().queue_size(q), 0u);
  CVmMessagePump::Message out{77, nullptr};
  EXPECT_EQ(pump().take(1, out), -1);
  EXPECT_EQ(out.first, 77); // untouched
  CVmMessagePump fresh;      // queues not created yet
  EXPECT_EQ(fresh.post(0, 1, nullptr), -1);
}

TEST_F(PumpTest, RunDrainsRequestQueuesAndKeepsResultQueues) {
  pump().post(0, 100, nullptr);
  pump().post(4, 200, nullptr);
  pump().post(1, 300, nullptr);
  pump().post(3, 400, nullptr);
  pump().run();
  // 101 was posted by the handler of 100 to the queue being drained.
  EXPECT_EQ(recorder->seen, (std::vector<int32_t>{100, 101, 200}));
  pump().run();
  EXPECT_EQ(pump().queue_size(1), 1u);
  EXPECT_EQ(pump().queue_size(3), 1u);
  CVmMessagePump::Message m;
  EXPECT_EQ(pump().take(1, m), 0);
  EXPECT_EQ(m.first, 300);
}

// At the kernel's start UI requests wait in their queue for the stored
// tasks: handled before, a start of a stored task found no task and was
// lost. The other queues are drained meanwhile (a finished work thread's
// notice among them).
TEST_F(PumpTest, HeldUiRequestsWaitUntilReadyInOrder) {
  bool loaded = false;
  pump().hold_ui_requests_until([&loaded] { return loaded; });
  pump().post(0, 10, nullptr);
  pump().post(4, 200, nullptr);
  pump().post(0, 11, nullptr);
  pump().run();
  EXPECT_EQ(recorder->seen, (std::vector<int32_t>{200}));
  EXPECT_EQ(pump().queue_size(0), 2u);
  loaded = true;
  pump().run();
  EXPECT_EQ(recorder->seen, (std::vector<int32_t>{200, 10, 11}));
  EXPECT_EQ(pump().queue_size(0), 0u);
}

TEST_F(PumpTest, SyncSendIsAnsweredByItsHandler) {
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking);
  VM::ScopedClock scoped(clock);
  std::atomic<int32_t> result{1};
  int32_t payload = 0;
  std::thread sender([&] { result.store(pump().send_sync(0, 2, &payload)); });
  while (pump().queue_size(0) == 0)
    std::this_thread::yield();
  pump().run();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(recorder->seen, (std::vector<int32_t>{message::kSyncMessage}));
}

// Not handled within 5 s: the message is withdrawn and the answer is 0.
TEST_F(PumpTest, SyncSendTimesOutAndWithdrawsItsMessage) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  EXPECT_EQ(pump().send_sync(0, 2, nullptr), 0);
  EXPECT_EQ(pump().queue_size(0), 0u); // nothing of its own left behind
  pump().run();
  EXPECT_TRUE(recorder->seen.empty());
}

// The drain holds the queue lock through every handler: a post from another
// thread made while a handler runs lands only after the drain has ended.
TEST_F(PumpTest, PosterOnAnotherThreadWaitsForTheDrain) {
  std::atomic<bool> poster_started{false};
  std::atomic<bool> posted{false};
  bool posted_during_handler = true;
  std::thread poster;
  recorder->on_200 = [&] {
    poster = std::thread([&] {
      poster_started.store(true);
      CVmMessagePump::instance()->post(4, 201, nullptr);
      posted.store(true);
    });
    while (!poster_started.load())
      std::this_thread::yield();
    // Room for a post that does not wait to land; none may.
    for (int i = 0; i < 200000 && !posted.load(); ++i)
      std::this_thread::yield();
    posted_during_handler = posted.load();
  };
  ASSERT_EQ(pump().post(0, 200, nullptr), 0);
  pump().run();
  poster.join();
  EXPECT_FALSE(posted_during_handler);
  pump().run();
  EXPECT_EQ(recorder->seen, (std::vector<int32_t>{200, 201}));
}

// Taken and handled during the wait without the event being set: after the
// 5 s the queue is empty and the answer is -1.
TEST_F(PumpTest, SyncSendHandledWithoutEventAnswersMinusOneAfterTheWait) {
  recorder->answer_sync = false;
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking);
  VM::ScopedClock scoped(clock);
  std::atomic<int32_t> result{1};
  std::thread sender([&] { result.store(pump().send_sync(0, 1, nullptr)); });
  while (pump().queue_size(0) == 0)
    std::this_thread::yield();
  pump().run(); // taken and handled, event not set
  for (int i = 0; i < 10 && result.load() == 1; ++i) {
    clock.wait_for_sleepers(1, 1000);
    clock.advance(1000);
  }
  sender.join();
  EXPECT_EQ(result.load(), -1);
}

} // namespace

namespace {

// A poster on another thread while the kernel stop lets the pump go: every
// post lands in a live pump (the old one, freed with its records, or a new
// one), never in freed memory. ASan and TSan builds show the fault this pins.
TEST(PumpLifetime, PostRacingDestroyInstanceNeverTouchesAFreedPump) {
  CVmMessagePump::destroy_instance();
  CVmMessagePump::instance()->init_queues();
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::thread poster([&] {
    while (!stop.load()) {
      post_record(0, 777, std::make_unique<message::message_param>());
      posted.fetch_add(1);
    }
  });
  for (int round = 0; round < 200 || posted.load() < 200; ++round) {
    CVmMessagePump::destroy_instance();
    CVmMessagePump::instance()->init_queues();
  }
  stop.store(true);
  poster.join();
  CVmMessagePump::destroy_instance();
  SUCCEED();
}

} // namespace
