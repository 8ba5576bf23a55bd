// The detector's passes against a stand-in of the shared UDP port that
// answers like a detection server behind a NAT of a chosen kind.

#include "kernel/natdetector/CVmNatDetectorTaskManager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "kernel/natdetector/CVmNatResponseAnalyzer.h"
#include "kernel/natdetector/CVmNatTask.h"
#include "kernel/natdetector/IVmNatContext.h"
#include "kernel/natdetector/nat_report_recorder_test.h"
#include "kernel/session/c2s_header.h"

namespace nat_detector_task_manager_test {

using NatDetector::CVmNatTask;

sockaddr_in inet(const char* dotted, uint16_t port) {
  sockaddr_in a{};
  // Addresses and ports are kept in network order, so tests compare sin_port with htons(...) and
  // FakePort applies ntohs before it looks at a port.
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

enum class Nat { kSilent, kRestrictedCone, kFullCone, kSymmetric };

struct Sent {
  int64_t at;
  sockaddr_in to;
  std::vector<uint8_t> plain; // unscrambled
  // Reads the big-endian command at bytes 8 and 9 of the unscrambled message, so the vector must
  // hold at least 10 bytes.
  uint16_t command() const { return static_cast<uint16_t>((plain[8] << 8) | plain[9]); }
};

// The shared UDP port as the task manager sees it, with detection servers
// behind it that answer at once.
class FakePort : public IVmNatContext {
public:
  int send(const uint8_t* message, int length, const sockaddr_in& to) override {
    // A refused message is neither recorded nor answered, so `sent` holds accepted messages only.
    if (refuse) return -1;
    // The copy matters: unscrambling works in place and the caller's buffer is const. The time
    // comes from the manual clock, which makes the gaps between sends exact.
    Sent s{now_ms(), to, std::vector<uint8_t>(message, message + length)};
    EXPECT_GT(c2s_header_unscramble(s.plain.data(), length), 0);
    sent.push_back(s);
    // The answer is queued before send() returns, but the manager sees it only when it next calls
    // pop_message(). A request sent on pass 4 can therefore be answered without any clock advance.
    answer(s);
    return 0;
  }
  void set_peer_address(uint32_t, uint16_t) override {}
  int32_t on_network_status(int32_t) override { return 0; }
  // Hands out answers in the order they were queued. -1 means the queue is empty and leaves both
  // output arguments untouched.
  int pop_message(std::string& body, sockaddr_in& sender) override {
    if (queue.empty()) return -1;
    body = queue.front().first;
    sender = queue.front().second;
    queue.pop_front();
    return 0;
  }

  // Plays the NAT and the server together. The 18-byte keep-alive falls under the 24-byte limit
  // and gets no answer. Each answer names the asked address as its sender, which the manager
  // checks for 1153 answers.
  void answer(const Sent& s) {
    if (nat == Nat::kSilent || s.plain.size() < 24) return;
    const uint16_t command = s.command();
    // Command 1026 is the kind-2 probe. Only the full cone lets its answer (1154) in, and that
    // alone separates type 9 from type 1 in these tests. The body's address is not the point here,
    // so the mapped port is 0.
    if (command == 1026) {
      if (nat == Nat::kFullCone) queue.emplace_back(body(s.to, 1154, 0), s.to);
      return;
    }
    if (command != 1025) return;
    // Symmetric: another mapped port per destination port.
    const uint16_t mapped = nat == Nat::kSymmetric ? 5000 + (ntohs(s.to.sin_port) == 8080 ? 7 : 0) : 5000;
    queue.emplace_back(body(s.to, 1153, mapped), s.to);
  }
  // Builds the 8-byte answer: public address in bytes 0 to 3, port in 4 and 5, both in network
  // order, then the command, high byte first. 1153 is 0x0481, so bytes 6 and 7 are 0x04 and 0x81.
  // The first argument is not used, which is why callers may pass {}.
  static std::string body(const sockaddr_in&, uint16_t command, uint16_t mapped_port) {
    const sockaddr_in pub = inet("203.0.113.5", mapped_port);
    std::string b(8, '\0');
    std::memcpy(b.data(), &pub.sin_addr.s_addr, 4);
    std::memcpy(b.data() + 4, &pub.sin_port, 2);
    b[6] = static_cast<char>(command >> 8);
    b[7] = static_cast<char>(command & 0xFF);
    return b;
  }
  // Returns copies in sending order, so the difference between neighbouring `at` values is the
  // retry or keep-alive interval.
  std::vector<Sent> sent_to(const sockaddr_in& to, uint16_t command) const {
    std::vector<Sent> out;
    for (const Sent& s : sent) {
      if (s.to.sin_addr.s_addr == to.sin_addr.s_addr && s.to.sin_port == to.sin_port &&
          s.command() == command) {
        out.push_back(s);
      }
    }
    return out;
  }

  Nat nat = Nat::kSilent;
  bool refuse = false;
  std::vector<Sent> sent;
  std::deque<std::pair<std::string, sockaddr_in>> queue;
};

constexpr const char* kServer1 = "198.51.100.1";
constexpr const char* kServer2 = "198.51.100.2";
constexpr const char* kKeepAlive = "192.0.2.99";

// Drives the manager by hand, without the detector thread, on a clock that the tests advance.
// Settings and hooks are global, so TearDown puts them back for the next test.
class DetectorPasses : public ::testing::Test {
protected:
  void SetUp() override {
    VM::settings_set("nat_detector_host_1", kServer1);
    VM::settings_set("nat_detector_host_2", kServer2);
    VM::settings_set("nat_keepalive_host", kKeepAlive);
    nat_detector_hooks hooks;
    hooks.start_login_server = [this] { ++m_login_starts; };
    hooks.login_peer_tracker = [this] { ++m_tracker_logins; };
    hooks.relogin_peer_tracker = [this] { ++m_tracker_relogins; };
    nat_detector_install_hooks(hooks);
    m_manager.set_context(&m_port);
  }
  void TearDown() override {
    // The installed hooks capture this fixture. Left in place, they would point to a destroyed
    // object once the test ends.
    nat_detector_install_hooks({});
    VM::settings_reset();
  }
  // One pass every 100 ms, as the detector thread runs them.
  void passes(int n) {
    for (int i = 0; i < n; ++i) {
      m_clock.advance(100);
      ASSERT_EQ(m_manager.step(), 0);
    }
  }
  int64_t published_type() const { return m_port.get_nat_addr().type(); }

  // Declaration order counts. The clock is installed before the analyzer and the manager are
  // built, and the manager, which refers to the analyzer and the port, is declared after both and
  // so destroyed before them.
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  nat_report_recorder m_reports;
  nat_scoped_report_sink m_sink{m_reports};
  NatDetector::CVmNatResponseAnalyzer m_analyzer;
  FakePort m_port;
  CVmNatDetectorTaskManager m_manager{m_analyzer};
  int m_login_starts = 0;
  int m_tracker_logins = 0;
  int m_tracker_relogins = 0;
};

TEST_F(DetectorPasses, ACycleStartsResolvesEncodesAndSendsOnePassAtATime) {
  m_port.nat = Nat::kRestrictedCone;
  passes(1);
  EXPECT_EQ(m_manager.tasks().size(), 1u);
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyDns), 1u);
  passes(1); // resolves, makes the eight requests and ends the pass
  // Two servers, two ports and two commands give 2 * 2 * 2 = 8 requests.
  EXPECT_EQ(m_manager.targets().size(), 8u);
  EXPECT_EQ(m_manager.tasks().size(), 8u);
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyDns), 0u);
  passes(1);
  EXPECT_TRUE(m_port.sent.empty()) << "encoded, not yet sent";
  passes(1);
  ASSERT_EQ(m_port.sent.size(), 8u);
  for (const char* server : {kServer1, kServer2}) {
    for (const uint16_t port : {8000, 8080}) {
      for (const uint16_t command : {1025, 1026}) {
        const auto sent = m_port.sent_to(inet(server, port), command);
        ASSERT_EQ(sent.size(), 1u) << server << ":" << port << " " << command;
        EXPECT_EQ(sent[0].plain[3], 24);
      }
    }
  }
  EXPECT_EQ(m_tracker_logins, 3) << "driven on every pass but the one that resolved";

  // Kind-2 probes stay unanswered: the cycle is analysed after 6 s.
  passes(1);
  // The four 1025 answers are in by now, but without a kind-2 answer the analyzer waits for its
  // time limit, so nothing is published yet.
  EXPECT_EQ(published_type(), 0);
  EXPECT_FALSE(m_manager.is_detected());
  passes(60);
  EXPECT_TRUE(m_manager.is_detected());
  // Each server saw the same address and port 5000 from both of its ports, which classifies as a
  // cone. No 1154 answer came, so it stays 1 and does not become the open variant.
  EXPECT_EQ(published_type(), 1);
  EXPECT_EQ(m_port.get_nat_addr().get_public_address().sin_port, htons(5000));
  EXPECT_EQ(m_login_starts, 1);
  EXPECT_EQ(m_tracker_relogins, 1);
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyKeepAlive), 1u);
  // One record for each answered 1025 request: two servers times two ports. The 1026 probes add
  // none.
  EXPECT_EQ(m_reports.records_of("dt=nat_detresp&&rt=").size(), 4u);
}

TEST_F(DetectorPasses, FullConeIsDecidedAtOnceAndKeptAlive) {
  m_port.nat = Nat::kFullCone;
  // Four passes get the requests sent and the fifth takes the answers. A kind-2 answer plus one
  // server with matching addresses makes the analyzer ready without the 6 s wait.
  passes(5);
  EXPECT_EQ(published_type(), 9);
  ASSERT_EQ(m_manager.tasks().size(), 1u) << "only the keep-alive is left";
  ASSERT_EQ(m_manager.tasks().count(CVmNatTask::kKeyKeepAlive), 1u);
  EXPECT_TRUE(m_manager.inbox().empty());

  // Wait more than 500 ms, encode on one pass, send on the next, wait again.
  const sockaddr_in keepalive = inet(kKeepAlive, 9900);
  // Twenty passes are 2 s, room for at least two keep-alives 800 ms apart.
  passes(20);
  const auto sent = m_port.sent_to(keepalive, 1024);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0].plain.size(), 18u);
  EXPECT_EQ(sent[0].plain[16], 'g');
  EXPECT_EQ(sent[0].plain[17], 'e');
  EXPECT_EQ(sent[1].at - sent[0].at, 800) << "600 ms of waiting, one pass to encode, one to send";
}

TEST_F(DetectorPasses, SymmetricNatGivesTypeTwoAndNoKeepAlive) {
  m_port.nat = Nat::kSymmetric;
  // No kind-2 answer arrives here, so the 7 s must outlast the 6 s limit.
  passes(70);
  // The second port's mapping (5007) is higher than the first's (5000), which gives the rising
  // symmetric type. The lower port, 5000, is the one published.
  EXPECT_EQ(published_type(), 2);
  EXPECT_EQ(m_port.get_nat_addr().get_public_address().sin_port, htons(5000));
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyKeepAlive), 0u);
}

TEST_F(DetectorPasses, AnUnansweredRequestIsSentThreeTimesWithGrowingTimeOuts) {
  m_port.nat = Nat::kSilent;
  // The first copy goes out on pass 4, as in the normal cycle, and the task stays to wait for its
  // answer.
  passes(4);
  const int key = CVmNatDetectorTaskManager::target_key(inet(kServer1, 8000), 1);
  ASSERT_EQ(m_manager.tasks().count(key), 1u);
  // The 4 s cover both gaps, 600 + 900 = 1500 ms, and the last time-out after the third copy.
  passes(40);
  const auto sent = m_port.sent_to(inet(kServer1, 8000), 1025);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].at - sent[0].at, 600);
  EXPECT_EQ(sent[2].at - sent[1].at, 900);
  EXPECT_EQ(m_manager.tasks().count(key), 0u) << "the fourth try fails the task";
}

TEST_F(DetectorPasses, ACycleWithoutAnswersIsRepeatedThirtySecondsLater) {
  m_port.nat = Nat::kSilent;
  passes(2); // the requests are made
  passes(60);
  // The analyzer asks for strictly more than 6 s, so exactly 60 passes after the requests were
  // made it still refuses, and pass 61 decides.
  EXPECT_FALSE(m_manager.is_detected()) << "6.0 s are not enough";
  passes(1);
  ASSERT_TRUE(m_manager.is_detected());
  EXPECT_EQ(published_type(), 0);
  EXPECT_EQ(m_login_starts, 1) << "started after every cycle, result or not";
  EXPECT_EQ(m_reports.records_of("dt=nat_detfail&dnsf=0&ipe=1&ioe=0&nt=0").size(), 1u);
  EXPECT_EQ(m_reports.records_of("dt=nat_detinfo&").size(), 1u);
  ASSERT_EQ(m_manager.tasks().size(), 1u);
  ASSERT_EQ(m_manager.tasks().count(CVmNatTask::kKeyWait), 1u);
  // 300 passes are 30.0 s, which is not yet more than 30 s.
  passes(300);
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyDns), 0u);
  passes(2); // more than 30 s waited, then one pass to finish
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyWait), 0u);
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyDns), 1u) << "a new cycle";
}

TEST_F(DetectorPasses, PeerReportsDecideAfterAnUndecidedCycle) {
  m_port.nat = Nat::kSilent;
  passes(70);
  ASSERT_TRUE(m_manager.is_detected());
  ASSERT_EQ(published_type(), 0);
  const sockaddr_in seen = inet("203.0.113.50", 7000);
  // Two reports are needed: they fill the analyzer's two peer slots, and classification wants two
  // equal, non-zero addresses. Equal ports then make it a cone, type 1.
  m_manager.set_peer_address(seen.sin_addr.s_addr, seen.sin_port);
  m_manager.set_peer_address(seen.sin_addr.s_addr, seen.sin_port);
  const int relogins = m_tracker_relogins;
  passes(1);
  EXPECT_EQ(published_type(), 1);
  EXPECT_EQ(m_tracker_relogins, relogins + 1);
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyKeepAlive), 1u);
  // The wait task from the undecided cycle is still running when the peers decide. It must end
  // quietly, because a new cycle would throw the result away.
  passes(300);
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyWait), 0u) << "the wait task ended";
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyDns), 0u) << "without starting a cycle";
  EXPECT_EQ(published_type(), 1);
}

TEST_F(DetectorPasses, LocalAddressChangeRestartsTheCycle) {
  m_port.nat = Nat::kSilent;
  passes(4);
  ASSERT_EQ(m_manager.tasks().size(), 8u);
  // An answer to the old cycle is left in the port's queue, to show that the restart does not file
  // it in the new inbox.
  m_port.queue.emplace_back(FakePort::body(inet(kServer1, 8000), 1153, 1), inet(kServer1, 8000));
  // Status 3 only sets the redetect flag here. The tasks are replaced on the next pass.
  m_manager.on_network_status(3);
  EXPECT_TRUE(m_manager.redetect());
  passes(1);
  ASSERT_EQ(m_manager.tasks().size(), 1u);
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyDns), 1u);
  EXPECT_TRUE(m_manager.targets().empty());
  EXPECT_TRUE(m_manager.inbox().empty());
}

TEST_F(DetectorPasses, NoCycleStartsWhileTheNetworkIsDown) {
  m_manager.on_network_status(0);
  passes(3);
  EXPECT_TRUE(m_manager.tasks().empty());
  // One login call per pass, three in all, although no detection task exists.
  EXPECT_EQ(m_tracker_logins, 3) << "the peer-tracker login is still driven";
  m_manager.on_network_status(1);
  passes(1);
  EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyDns), 1u);
}

TEST_F(DetectorPasses, ServerRegistration) {
  struct Case {
    const char* first;
    const char* second;
    size_t targets;
    bool fails;
  } cases[] = {
      {kServer1, kServer2, 8, false},
      {kServer1, kServer1, 4, false}, // both names, one address
      {"", kServer2, 4, false},       // the first does not resolve
      {"255.255.255.255", "", 0, true},
      {"", "", 0, true},
  };
  for (const Case& c : cases) {
    m_reports.clear();
    VM::settings_set("nat_detector_host_1", c.first);
    VM::settings_set("nat_detector_host_2", c.second);
    // Forces a fresh cycle, so that each case resolves the host names just set. The two passes
    // start the cycle and resolve.
    m_manager.on_network_status(3);
    passes(2);
    EXPECT_EQ(m_manager.targets().size(), c.targets) << c.first << " / " << c.second;
    // The failure is reported only when neither name gives a usable server. One good name is
    // enough to go on with 1 * 2 * 2 = 4 targets.
    EXPECT_EQ(m_reports.records_of("dt=nat_detfail&dnsf=1&ipe=0&ioe=0").size(), c.fails ? 1u : 0u);
    EXPECT_EQ(m_manager.tasks().count(CVmNatTask::kKeyWait), c.fails ? 1u : 0u);
    m_manager.clear();
  }
}

TEST_F(DetectorPasses, RefusedSendsAreReportedAndFailTheirTasks) {
  m_port.refuse = true;
  passes(4);
  // One report for each of the eight requests. Unlike an unanswered request, a refused one is not
  // retried: its task is gone after the same pass.
  EXPECT_EQ(m_reports.records_of("dt=nat_detfail&dnsf=0&ipe=0&ioe=1&nt=0").size(), 8u);
  EXPECT_TRUE(m_manager.tasks().empty());
}

TEST_F(DetectorPasses, AnswersAreTakenOnlyFromTheAddressThatWasAsked) {
  // Every case is checked against the inbox key of server 1, port 8000, kind 1. A valid answer
  // carries the request's command plus 128 (1025 becomes 1153), so an echoed 1025 is not filed.
  struct Case {
    const char* name;
    std::string body;
    sockaddr_in from;
    bool filed;
  } cases[] = {
      {"right server and port", FakePort::body({}, 1153, 1), inet(kServer1, 8000), true},
      {"another port of the server", FakePort::body({}, 1153, 1), inet(kServer1, 8001), false},
      {"another command", FakePort::body({}, 1025, 1), inet(kServer1, 8000), false},
      {"too short", FakePort::body({}, 1153, 1).substr(0, 7), inet(kServer1, 8000), false},
  };
  for (const Case& c : cases) {
    // Empties the inbox, so that the one filed answer of the first case cannot be counted for a
    // later one.
    m_manager.clear();
    m_manager.handle_message(reinterpret_cast<const uint8_t*>(c.body.data()),
                             static_cast<int>(c.body.size()), c.from);
    const int key = CVmNatDetectorTaskManager::target_key(inet(kServer1, 8000), 1);
    EXPECT_EQ(m_manager.inbox().count(key), c.filed ? 1u : 0u) << c.name;
  }
  // None of the four cases carried 1154, so the flag must still stand before the next message
  // clears it.
  EXPECT_TRUE(m_analyzer.no_kind2_answer());
  const std::string kind2 = FakePort::body({}, 1154, 1);
  m_manager.handle_message(reinterpret_cast<const uint8_t*>(kind2.data()), 8, inet("192.0.2.1", 1));
  EXPECT_FALSE(m_analyzer.no_kind2_answer()) << "a 1154 answer from anywhere is noted";
}

TEST_F(DetectorPasses, LogoutTaskEndsThePasses) {
  m_manager.stop_tasks();
  m_clock.advance(100);
  // step() is called directly because passes() insists on 0. The detector thread leaves its loop
  // on this -1.
  EXPECT_EQ(m_manager.step(), -1);
}

} // namespace nat_detector_task_manager_test
