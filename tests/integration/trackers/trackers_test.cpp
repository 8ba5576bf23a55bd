// The tracker client, the tracker-list locator and the statistics bootstrap
// against vmtestbed. Timers run on `now` arguments or a manual clock; the only
// real waits are bounded waits for the stand-ins' answers.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/tracker/CVmLocationVisitor.h"
#include "kernel/tracker/VmReporter.h"
#include "kernel/tracker/connector_base.h"
#include "kernel/tracker/packer.h"
#include "kernel/tracker/tas_context_base.h"
#include "kernel/tracker/tas_visitor_impl.h"
#include "kernel/tracker/task_state_machine.h"
#include "kernel/tracker/tracker_fakes_test.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmConfigItems.h"
#include "testbed/support/VmTestbed.h"

namespace {

using namespace tracker_test;

// A receiver that lets a test wait (bounded) for the reactor thread's lists.
class WaitingReceiver : public RecordingReceiver {
public:
  void on_peer_list(const std::string& hash, const announce_notify_t& notify, int flag, uint16_t rank) override {
    std::lock_guard lock(m_mutex);
    RecordingReceiver::on_peer_list(hash, notify, flag, rank);
    m_cv.notify_all();
  }
  bool wait_lists(size_t n) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return peer_lists.size() >= n; });
  }
  std::mutex m_mutex;

private:
  std::condition_variable m_cv;
};

class TrackerTestbed : public ::testing::Test {
protected:
  void SetUp() override {
    VM::settings_reset();
    ASSERT_TRUE(VM::settings_load_file(tb.settings_path().string()));
    VM::settings_set("tracker_default_host_2", ""); // one tracker: "tracker"
  }
  void TearDown() override { VM::settings_reset(); }

  // Steps `c` at `now` until `done` holds; the stand-in answers from another
  // process, so the bound is in steps, each yielding the processor.
  template <class Done>
  int step_while_waiting(tas_context_base& c, int64_t now, Done done) {
    int result = kStepContinue;
    for (int i = 0; i < 20000 && !done(); ++i) {
      result = c.step(now);
      std::this_thread::yield();
    }
    return result;
  }

  // The trackers answer their fixture's fixed peers here, not the swarm of
  // announcers.
  static VM::VmTestbedOptions fixture_answers() {
    VM::VmTestbedOptions options;
    options.config_json = R"({"tracker": {"answers": [{"kind": "fixture"}]}})";
    return options;
  }
  VM::VmTestbed tb{fixture_answers()};
};

TEST_F(TrackerTestbed, AnnounceOverEitherTransportReturnsTheFixturePeers) {
  for (const char* silenced : {"/tcp/announce", "/udp/announce"}) {
    SCOPED_TRACE(silenced);
    tb.clear_faults();
    tb.set_fault({silenced, VM::FaultKind::kSilence, 0, "tracker"});
    FakeQueryer queryer;
    queryer.progress = 1000;
    WaitingReceiver receiver;
    tas_visitor_impl client;
    ASSERT_EQ(client.start(&receiver, &queryer), 0);
    const std::string hash = hash_of(silenced[1]);
    client.announce("", 0, hash);
    ASSERT_TRUE(receiver.wait_lists(1));
    client.stop();
    std::lock_guard lock(receiver.m_mutex);
    const announce_notify_t& notify = receiver.peer_lists[0].notify;
    EXPECT_EQ(receiver.peer_lists[0].hash, hash);
    EXPECT_EQ(notify.first_rate, 1200u);
    EXPECT_EQ(notify.second_rate, 800u);
    ASSERT_EQ(notify.peers.size(), 2u);
    EXPECT_EQ(notify.peers[0].public_ip, 0x0A000001u);
    EXPECT_EQ(notify.peers[0].public_port, 6881);
    // The third port (6883, 0x1AE3) arrives byte-swapped, as the task's peer
    // record reads it: swapped back, it is the port the peer listens on.
    EXPECT_EQ(notify.peers[0].third_port, 0xE31A);
    EXPECT_EQ(notify.peers[0].peer_id[19], 0x14);
    EXPECT_EQ(notify.peers[1].nat_type, 9);
    const std::string answered = std::string(silenced[1] == 't' ? "udp" : "tcp") + "\tannounce\t" +
                                 bytes_to_hex(hash.data(), hash.size()) + "\tprogress=32768";
    EXPECT_EQ(tb.wait_received("tracker", answered).size(), 1u) << tb.read_received("tracker");
  }
}

TEST_F(TrackerTestbed, DatagramSilenceSwitchesToTheStream) {
  tb.set_fault({"/udp/announce", VM::FaultKind::kSilence, 0, "tracker"});
  FakeQueryer queryer;
  RecordingReceiver receiver;
  tas_context_single c(hash_of('s'), kKindAnnounce, kTransportDatagram,
                       tas_address{0x7F000001, static_cast<uint16_t>(tb.port("tracker"))}, 0, 0, &queryer, &receiver);
  int64_t now = 100;
  // First cycle: the datagram request goes unanswered for 10 s.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.step(now), kStepContinue);
  ASSERT_EQ(tb.wait_received("faults", "udp announce").size(), 1u);
  EXPECT_EQ(c.step(now + 9), kStepContinue);
  EXPECT_EQ(c.step(now + 10), kStepFirstFailure);
  EXPECT_EQ(c.machine().remaining(now + 10), 10);
  EXPECT_EQ(c.transport(), kTransportDatagram);
  // Second cycle, 10 s later, over datagrams again; its failure swaps at once.
  now += 20;
  for (int i = 0; i < 4; ++i) c.step(now);
  ASSERT_EQ(tb.wait_received("faults", "udp announce", 2).size(), 2u);
  EXPECT_EQ(c.step(now + 10), kStepContinue);
  EXPECT_EQ(c.transport(), kTransportStream);
  EXPECT_EQ(c.machine().state(kStateWait).timeout(), 0);
  ASSERT_EQ(receiver.reports.size(), 2u);
  EXPECT_EQ(receiver.reports[0].value, kErrResponseTimeout);
  EXPECT_EQ(receiver.reports[1].value, kErrResponseTimeout);
  // The stream attempt gets the peer list.
  now += 10;
  const int result = step_while_waiting(c, now, [&] { return !receiver.peer_lists.empty(); });
  EXPECT_EQ(result, kStepReplyComplete);
  ASSERT_EQ(receiver.peer_lists.size(), 1u);
  EXPECT_EQ(receiver.peer_lists[0].notify.peers.size(), 2u);
  EXPECT_EQ(tb.wait_received("tracker", "\ttcp\tannounce\t").size(), 1u);
}

TEST_F(TrackerTestbed, TrackerListIsFetchedSavedAndUsedWhenTheLocatorIsDown) {
  ScopedTempHome home;
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  tracker_list_info_t fetched;
  {
    CVmLocationVisitor* v = CVmLocationVisitor::instance();
    for (int pass = 0; pass < 20000 && !v->stopped(); ++pass) {
      v->step();
      std::this_thread::yield();
    }
    ASSERT_TRUE(v->stopped());
    EXPECT_EQ(v->get_list_version(), 1);
    v->get_tracker_list(fetched);
    CVmLocationVisitor::stop();
  }
  ASSERT_EQ(fetched.count, 1);
  EXPECT_EQ(fetched.lists[0].tag0, 1);
  EXPECT_EQ(fetched.lists[0].tag2, 3);
  ASSERT_EQ(fetched.lists[0].count, 2);
  EXPECT_EQ(fetched.lists[0].entries[0], (tracker_entry_t{0x7F000001, static_cast<uint16_t>(tb.port("tracker"))}));
  EXPECT_EQ(fetched.lists[0].entries[1], (tracker_entry_t{0x7F000001, static_cast<uint16_t>(tb.port("tracker2"))}));
  EXPECT_EQ(wstring_to_string(config_get_wstring(124)).rfind(std::to_string(tb.port("tracker_locator")) + "&", 0), 0u);

  // The locator goes silent: after two failed attempts the saved list is used.
  tb.set_fault({"/udp/request", VM::FaultKind::kSilence, 0, "tracker_locator"});
  tb.set_fault({"/tcp/request", VM::FaultKind::kSilence, 0, "tracker_locator"});
  CVmLocationVisitor* v = CVmLocationVisitor::instance();
  for (int pass = 0; pass < 400 && v->get_list_version() == 0; ++pass) {
    v->step();
    clock.advance(500);
  }
  EXPECT_EQ(v->get_list_version(), 1);
  tracker_list_info_t saved;
  v->get_tracker_list(saved);
  EXPECT_EQ(saved.lists[0], fetched.lists[0]);
  EXPECT_GE(tb.wait_received("faults", "request", 2).size(), 2u);
  CVmLocationVisitor::stop();
}

TEST_F(TrackerTestbed, BootstrapSessionIdReachesTheCollectorWithEveryRecord) {
  ScopedTempHome home;
  tb.set_answers("stats_bootstrap", R"({"sid": 4242, "policy": "tcp=0&"})");
  config_set_int(config_item::kEnableQualityCollecting, 1);
  reporter_create(2, "0123456789ABCDEF0123456789ABCDEF01234567", L"2.8.8.124", L"", "0A1B2C3D4E5F");
  report_record("dt=urlerr&type=1");
  report_tcp_stat(1, 2, 3, 4, 5); // refused by the policy
  const auto lines = tb.wait_received("stats", "&sid=4242&", 2);
  EXPECT_EQ(lines.size(), 2u) << tb.read_received("stats");
  const auto requests = tb.wait_received("bootstrap", "peer=0123456789ABCDEF0123456789ABCDEF01234567\tvv=2.8.8.124");
  EXPECT_EQ(requests.size(), 1u) << tb.read_received("bootstrap");
  reporter_release();
  EXPECT_EQ(tb.read_received("stats").find("dt=tcp"), std::string::npos);
}

} // namespace
