// The media-server locator against vmtestbed's locator stand-in: the answer
// reaches the broker as media-server records, a known hash is answered from
// the cache without a query, and a locator answering an error is asked three times, 3 s
// apart on the manual clock, and never a fourth time.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/VmClock.h"
#include "kernel/common/VmPeerId.h"
#include "foundation/VmSettings.h"
#include "foundation/VmText.h"
#include "kernel/source/CVmTunerTaskAnnounce.h"
#include "kernel/source/CVmTunerVisitorImpl.h"
#include "kernel/source/tuner_ip_store.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "testbed/support/VmTestbed.h"

namespace {

using namespace std::chrono_literals;

class WaitingBroker : public iTunerBroker {
public:
  int on_peer_list(const std::string& hash, const tracker_common::announce_notify_t& notify, int32_t,
                   uint16_t) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    lists.emplace_back(hash, notify.peers);
    m_cv.notify_all();
    return 0;
  }
  // Waits (bounded, for the network) until n lists arrived.
  bool wait_for(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, 60s, [&] { return lists.size() >= n; });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return lists.size();
  }
  std::vector<std::pair<std::string, std::vector<tracker_common::peer_info_t>>> lists;

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

class LocatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(VM::settings_load_file(tb.settings_path().string()));
    hash = std::string(20, '\0');
    for (size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<char>(0xA0 + i);
    hex = bytes_to_hex(hash);
  }
  void TearDown() override {
    visitor.stop();
    VM::settings_reset();
  }
  size_t queries() {
    const std::string log = tb.read_received("media");
    size_t n = 0;
    for (size_t pos = 0; (pos = log.find("/query/v1/mp4/" + hex, pos)) != std::string::npos; ++pos) ++n;
    return n;
  }

  // Moves the clock in 20 ms steps, each once the reactor and the visitor's
  // worker both sleep on it. A step taken while the reactor is between its
  // look at the clock and its next sleep would start that sleep later than
  // the reactor meant, and the last step could then leave it asleep.
  bool steps(int n) {
    for (int i = 0; i < n; ++i) {
      if (!clock.wait_for_sleepers(2)) return false;
      clock.advance(20);
    }
    return true;
  }

  // Moves the clock while the visitor's threads wait on it and reaps
  // finished tasks, until none is left. A thread still busy with the
  // network is waited for (bounded) instead of being overtaken by the clock.
  void reap_all() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (visitor.task_count() != 0 && std::chrono::steady_clock::now() < deadline) {
      if (clock.wait_for_sleepers(1, 50)) clock.advance(20);
      visitor.reap();
    }
  }

  ScopedTempHome home;
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  VM::ScopedClock scoped{clock};
  VM::VmTestbed tb;
  WaitingBroker broker;
  CVmTunerVisitorImpl visitor;
  std::string hash;
  std::string hex;
};

TEST_F(LocatorTest, AnswerReachesTheBrokerAndIsCached) {
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::filesystem::create_directories(tb.state_dir() / "media" / "play" / lower);
  visitor.start(&broker);
  ASSERT_EQ(visitor.add_task(hash, 0), 0);
  ASSERT_TRUE(broker.wait_for(1));
  ASSERT_EQ(broker.lists[0].first, hash);
  // The stand-in names both of its media servers, its "http://" one first,
  // then its "tcp://" one: two media servers, announced alike.
  ASSERT_EQ(broker.lists[0].second.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "http://" : "tcp://");
    const auto& server = broker.lists[0].second[i];
    EXPECT_EQ(server.public_ip, 0x7F000001u);
    EXPECT_EQ(server.public_port, tb.port(i == 0 ? "media_server" : "media_dialect"));
    EXPECT_EQ(server.nat_type, 3);
    const peer_id_t id(server.peer_id, sizeof(server.peer_id));
    EXPECT_TRUE(id.flag5());
    EXPECT_EQ(std::memcmp(server.peer_id, broker.lists[0].second[0].peer_id, sizeof(server.peer_id)), 0);
  }
  EXPECT_EQ(queries(), 1u);
  // The task ends after its reactor stored the locator's address.
  reap_all();
  EXPECT_EQ(visitor.task_count(), 0u);
  // The locator's address is kept for when the named hosts fail.
  EXPECT_EQ(tuner_ip_store::instance().addresses(), std::vector<uint32_t>{0x7F000001u});

  // A known hash is announced at once, without asking again.
  ASSERT_EQ(visitor.add_task(hash, 0), 0);
  EXPECT_EQ(broker.count(), 2u);
  EXPECT_EQ(queries(), 1u);
}

TEST_F(LocatorTest, FailingLocatorIsAskedThreeTimesThreeSecondsApart) {
  // The locator answers, but with an error.
  std::filesystem::create_directories(tb.state_dir() / "media" / "locator");
  std::ofstream(tb.state_dir() / "media" / "locator" / (hex + ".json")) << R"({"return":"error"})";
  visitor.start(&broker);
  ASSERT_EQ(visitor.add_task(hash, 0), 0);
  ASSERT_EQ(tb.wait_received("media", "/query/", 1).size(), 1u);
  // Nothing before 3 s have passed since an attempt ended; the next one at
  // 3 s (the steps wait until the answer was read and the reactor sleeps).
  for (size_t attempt = 2; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(steps(149));
    EXPECT_TRUE(tb.wait_received("media", "/query/", static_cast<int>(attempt), 300ms).empty());
    ASSERT_TRUE(steps(1));
    ASSERT_EQ(tb.wait_received("media", "/query/", static_cast<int>(attempt)).size(), attempt);
  }
  // The reactor has given up: the task finishes and is reaped, no fourth try.
  reap_all();
  EXPECT_EQ(visitor.task_count(), 0u);
  EXPECT_TRUE(tb.wait_received("media", "/query/", 4, 300ms).empty());
  EXPECT_EQ(broker.count(), 0u);
}

} // namespace
