// The response analyzer: answer sets to NAT types, readiness, the choice of
// server, peer-reported addresses and the records of each outcome.

#include "kernel/natdetector/CVmNatResponseAnalyzer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/natdetector/nat_detector_value_store.h"
#include "kernel/natdetector/nat_report_recorder_test.h"

namespace nat_response_analyzer_test {

using NatDetector::CVmNatResponseAnalyzer;
using NatDetector::SNatResp;

// The port is given in host order and stored in network order. A text that inet_pton can't parse
// would leave the address zero, so callers pass dotted IPv4 literals.
sockaddr_in inet(const char* dotted, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

// Both address and port end up in network order, as the analyzer keeps them. The early flag is
// left at its default, because store_response() sets it from the cycle's flag.
SNatResp resp(const char* dotted, uint16_t port) {
  const sockaddr_in a = inet(dotted, port);
  SNatResp r;
  r.address = a.sin_addr.s_addr;
  r.port = a.sin_port;
  r.answered = true;
  return r;
}

// The "no NAT" row reports exactly this address and port as public, and rows without a type expect
// it as their public address too.
constexpr const char* kLocal = "10.0.0.2";
constexpr uint16_t kLocalPort = 40000;
constexpr const char* kServer1 = "198.51.100.1";
constexpr const char* kServer2 = "198.51.100.2";

// Member order matters: the clock and the report recorder come before the objects that refer to
// them, and the analyzer comes last, so its timer is built with the manual clock already
// installed.
class Analyzer : public ::testing::Test {
protected:
  void SetUp() override {
    // The analyzer has no parameter for the local address; the results' expected local address
    // comes from this stored value.
    NatDetector::nat_detector_value_store().set(NatDetector::kLocalAddressKey,
                                                inet(kLocal, kLocalPort));
  }
  // A cycle with both servers registered at both ports.
  void start_cycle(bool second_server = true) {
    // reset() keeps the failure count and the peer slots, so tests that run several cycles carry
    // both from one to the next.
    m_analyzer.reset();
    // Registration order is significant: kServer1 becomes index 0, which decides ties and the idx
    // field of the records. Likewise 8000 is the first port and 8080 the second.
    for (const char* server : {kServer1, kServer2}) {
      if (server == kServer2 && !second_server) break;
      m_analyzer.add_server(inet(server, 8000));
      m_analyzer.add_server(inet(server, 8080));
    }
    // The six seconds are counted from here, once the servers are registered.
    m_analyzer.restart_timer();
  }
  // The stored answer takes its early flag from the cycle's flag at this moment, so calling this
  // before or after set_no_kind2_answer() makes a difference.
  void answer(const char* server, uint16_t port, const SNatResp& r) {
    m_analyzer.store_response(inet(server, port), r);
  }
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  nat_report_recorder m_reports;
  nat_scoped_report_sink m_sink{m_reports};
  CVmNatResponseAnalyzer m_analyzer;
};

// Each row is a full cycle on the same analyzer. The same pair of answers appears with and without
// a kind-2 answer, which moves type 1 to 9, 2 to 10 and 4 to 11.
TEST_F(Analyzer, AnswerSetsGiveTypesAndPublicAddresses) {
  struct Answer {
    const char* server;
    uint16_t port;
    SNatResp r;
  };
  // When the two ports differ, the expected public port is the lower one: 5003 then 5000 gives
  // 5000. In the 255 and 256 row, comparing raw network-order values on a little-endian machine
  // would see 65280 and 1 and wrongly give type 4. In the row where the servers agree only at the
  // second port, 8000 gives two different addresses and no type, then 8080 gives ports 7000 and
  // 7001 on one address, hence type 2.
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    bool kind2_answered;
    // Zero means that no type was found.
    int64_t type;
    const char* pub;
    uint16_t pub_port;
  } cases[] = {
      {"cone",
       {{kServer1, 8000, resp("203.0.113.5", 5000)}, {kServer1, 8080, resp("203.0.113.5", 5000)}},
       false, 1, "203.0.113.5", 5000},
      {"cone, second probe answered",
       {{kServer1, 8000, resp("203.0.113.5", 5000)}, {kServer1, 8080, resp("203.0.113.5", 5000)}},
       true, 9, "203.0.113.5", 5000},
      {"symmetric upward",
       {{kServer1, 8000, resp("203.0.113.5", 5000)}, {kServer1, 8080, resp("203.0.113.5", 5003)}},
       false, 2, "203.0.113.5", 5000},
      {"symmetric upward, answered",
       {{kServer1, 8000, resp("203.0.113.5", 5000)}, {kServer1, 8080, resp("203.0.113.5", 5003)}},
       true, 10, "203.0.113.5", 5000},
      {"symmetric downward",
       {{kServer1, 8000, resp("203.0.113.5", 5003)}, {kServer1, 8080, resp("203.0.113.5", 5000)}},
       false, 4, "203.0.113.5", 5000},
      {"symmetric downward, answered",
       {{kServer1, 8000, resp("203.0.113.5", 5003)}, {kServer1, 8080, resp("203.0.113.5", 5000)}},
       true, 11, "203.0.113.5", 5000},
      {"ports compared as numbers, not bytes", // 256 is 0x0100, 255 is 0x00FF
       {{kServer1, 8000, resp("203.0.113.5", 255)}, {kServer1, 8080, resp("203.0.113.5", 256)}},
       false, 2, "203.0.113.5", 255},
      {"no NAT", {{kServer1, 8000, resp(kLocal, kLocalPort)}, {kServer1, 8080, resp(kLocal, kLocalPort)}},
       true, 3, kLocal, kLocalPort},
      {"first server silent, second decides",
       {{kServer2, 8000, resp("203.0.113.5", 6000)}, {kServer2, 8080, resp("203.0.113.5", 6000)}},
       false, 1, "203.0.113.5", 6000},
      {"one server disagrees with itself, the servers agree at the first port",
       {{kServer1, 8000, resp("203.0.113.5", 5000)},
        {kServer1, 8080, resp("203.0.113.9", 5000)},
        {kServer2, 8000, resp("203.0.113.5", 5000)}},
       false, 1, "203.0.113.5", 5000},
      {"the servers agree only at the second port",
       {{kServer1, 8000, resp("203.0.113.5", 5000)},
        {kServer1, 8080, resp("203.0.113.9", 7000)},
        {kServer2, 8000, resp("203.0.113.6", 5000)},
        {kServer2, 8080, resp("203.0.113.9", 7001)}},
       false, 2, "203.0.113.9", 7000},
      {"a single answer", {{kServer1, 8000, resp("203.0.113.5", 5000)}}, false, 0, kLocal, kLocalPort},
      {"nothing", {}, true, 0, kLocal, kLocalPort},
  };
  for (const Case& c : cases) {
    start_cycle();
    // The answers are stored while the cycle's flag is still set, so all of them are early. Types
    // 9, 10 and 11 therefore depend on the flag of the cycle, not on the flags kept with the
    // answers.
    for (const Answer& a : c.answers) answer(a.server, a.port, a.r);
    if (c.kind2_answered) m_analyzer.set_no_kind2_answer(false);
    // One millisecond over the limit makes every row ready by age, including those with too few or
    // contradicting answers.
    m_clock.advance(6001);
    ASSERT_EQ(m_analyzer.analyze(), 0) << c.name;
    EXPECT_TRUE(m_analyzer.is_done());
    const VM::nataddr result = m_analyzer.get_result();
    EXPECT_EQ(result.type(), c.type) << c.name;
    const sockaddr_in expected = inet(c.pub, c.pub_port);
    EXPECT_EQ(result.get_public_address().sin_addr.s_addr, expected.sin_addr.s_addr) << c.name;
    EXPECT_EQ(result.get_public_address().sin_port, expected.sin_port) << c.name;
    EXPECT_EQ(result.get_local_address().sin_port, htons(kLocalPort)) << c.name;
    EXPECT_EQ(m_analyzer.analyze(), -1) << "analysed once per cycle";
    if (c.type != 0) m_analyzer.clear_failures(); // as the detector does on a decided type
  }
}

// Only address and port may count in the comparison; comparing whole structures would see a and b
// as different. A new analyzer starts with the no-kind-2-answer flag set, so equal addresses give
// 1 and not 9.
TEST_F(Analyzer, AnswersThatDifferOnlyInFlagsClassifyAlike) {
  SNatResp a = resp("203.0.113.5", 5000);
  SNatResp b = a;
  b.answered = false;
  b.early = false;
  VM::nataddr n1;
  VM::nataddr n2;
  m_analyzer.classify(a, a, n1);
  m_analyzer.classify(a, b, n2);
  EXPECT_EQ(n1.type(), 1);
  EXPECT_EQ(n2.type(), 1);
}

TEST_F(Analyzer, ReadyAfterMoreThanSixSecondsOrOnceConsistentWithASecondProbeAnswer) {
  start_cycle();
  // The limit is strict: at 6000 ms the cycle is still open, and the refused analyze() leaves it
  // open for a later call.
  m_clock.advance(6000);
  EXPECT_FALSE(m_analyzer.is_ready());
  EXPECT_EQ(m_analyzer.analyze(), -1);
  m_clock.advance(1);
  EXPECT_TRUE(m_analyzer.is_ready());

  // The new cycle restarts the timer; otherwise the 6001 ms already passed would make the next
  // check ready by age.
  start_cycle();
  answer(kServer1, 8000, resp("203.0.113.5", 5000));
  // Ports 5000 and 5009 differ, yet the server counts as consistent because only the IPv4
  // addresses are compared.
  answer(kServer1, 8080, resp("203.0.113.5", 5009));
  EXPECT_FALSE(m_analyzer.is_ready()) << "consistent, but no second-probe answer yet";
  m_analyzer.set_no_kind2_answer(false);
  EXPECT_TRUE(m_analyzer.is_ready());

  start_cycle();
  // Starting a cycle sets the flag again, so it has to be cleared anew for the disagreeing
  // addresses to be the only obstacle.
  m_analyzer.set_no_kind2_answer(false);
  answer(kServer1, 8000, resp("203.0.113.5", 5000));
  answer(kServer1, 8080, resp("203.0.113.6", 5000));
  EXPECT_FALSE(m_analyzer.is_ready()) << "the two ports disagree";

  CVmNatResponseAnalyzer empty;
  // Seven seconds exceed the age limit, and the analysis is still refused.
  m_clock.advance(7000);
  EXPECT_EQ(empty.analyze(), -1) << "no server registered";
}

// Clearing the flag between the answers shows when early is taken: the first answer at 8000 keeps
// port 5000 and early true despite the second one, while the answer at 8080 comes later and gets
// false.
TEST_F(Analyzer, FirstAnswerOfASlotStaysAndUnknownSlotsAreIgnored) {
  start_cycle(false);
  answer(kServer1, 8000, resp("203.0.113.5", 5000));
  m_analyzer.set_no_kind2_answer(false);
  answer(kServer1, 8000, resp("203.0.113.7", 7000));
  answer(kServer1, 8080, resp("203.0.113.5", 5000));
  answer(kServer2, 8000, resp("203.0.113.5", 5000)); // not registered this cycle
  // Lookups take address and port in network order, hence htons() on the port.
  const SNatResp first = m_analyzer.answer(inet(kServer1, 8000).sin_addr.s_addr, htons(8000));
  EXPECT_EQ(first.port, htons(5000));
  EXPECT_TRUE(first.early);
  EXPECT_FALSE(m_analyzer.answer(inet(kServer1, 8080).sin_addr.s_addr, htons(8080)).early);
  EXPECT_EQ(m_analyzer.slot(inet(kServer2, 8000).sin_addr.s_addr, htons(8000)), nullptr);
  // One server registered at two ports is listed once.
  EXPECT_EQ(m_analyzer.servers().size(), 1u);
  EXPECT_EQ(m_analyzer.ports(), (std::vector<uint16_t>{htons(8000), htons(8080)}));
}

// No type can be found: server 1 lacks an answer at 8080, server 2 contradicts itself, and at 8000
// the servers report different addresses.
TEST_F(Analyzer, RecordsOfAnUndecidedCycle) {
  start_cycle();
  answer(kServer1, 8000, resp("203.0.113.5", 5000));
  // Placed between the answers on purpose: it gives res1=1 for the first answer and res2=0.
  m_analyzer.set_no_kind2_answer(false);
  answer(kServer2, 8000, resp("203.0.113.6", 5001));
  answer(kServer2, 8080, resp("203.0.113.7", 5002));
  m_clock.advance(6001);
  ASSERT_EQ(m_analyzer.analyze(), 0);
  EXPECT_EQ(m_analyzer.get_result().type(), 0);
  // Server 2 answered twice (score 4) and beats server 1 (score 2): idx 1,
  // its two answers differ (info 3); a1 stored early, a3 and a4 late.
  const uint32_t s1 = inet(kServer1, 0).sin_addr.s_addr;
  // Records print addresses and ports as decimal numbers of their network-order values, so the
  // expected texts are built from converted values.
  const uint32_t s2 = inet(kServer2, 0).sin_addr.s_addr;
  const uint32_t p5 = inet("203.0.113.5", 0).sin_addr.s_addr;
  const uint32_t p6 = inet("203.0.113.6", 0).sin_addr.s_addr;
  const uint32_t p7 = inet("203.0.113.7", 0).sin_addr.s_addr;
  // A first failure adds no dt=nat_info record, though the nat_info line checked below is still
  // sent.
  ASSERT_EQ(m_reports.records.size(), 2u);
  EXPECT_EQ(m_reports.records[0], "dt=nat_detfail&dnsf=0&ipe=1&ioe=0&nt=0");
  EXPECT_EQ(m_reports.records[1],
            "dt=nat_detinfo&info=3&nt=0&pip1=" + std::to_string(p5) + "&pt1=" +
                std::to_string(htons(5000)) + "&pip2=0&pt2=0&ser1=" + std::to_string(s1) +
                "&ser2=" + std::to_string(s2) + "&pip3=" + std::to_string(p6) + "&pt3=" +
                std::to_string(htons(5001)) + "&pip4=" + std::to_string(p7) + "&pt4=" +
                std::to_string(htons(5002)) + "&res1=1&res2=0&idx=1");
  ASSERT_EQ(m_reports.lines.size(), 1u);
  // rfind() with position 0 tests for a prefix, leaving the rest of the line unchecked.
  EXPECT_EQ(m_reports.lines[0].rfind("/PC/nat_info?rprotocol=1*_*ok=5*_*nattype=0*_*det=1*_*pip=0", 0),
            0u);
}

// Answers are added one at a time, so each check sees the ranking change: none, then server 2
// ahead with one answer, then a tie, then server 1 complete.
TEST_F(Analyzer, AnswerPatternsAndBestServer) {
  start_cycle();
  const uint32_t s1 = inet(kServer1, 0).sin_addr.s_addr;
  const uint32_t s2 = inet(kServer2, 0).sin_addr.s_addr;
  EXPECT_EQ(m_analyzer.answer_pattern(s1), 1);
  EXPECT_EQ(m_analyzer.best_server(), s1) << "nobody answered: the first server";
  answer(kServer2, 8080, resp("203.0.113.5", 5000));
  EXPECT_EQ(m_analyzer.answer_pattern(s2), 2);
  EXPECT_EQ(m_analyzer.best_server(), s2);
  answer(kServer1, 8000, resp("203.0.113.5", 5000));
  EXPECT_EQ(m_analyzer.best_server(), s1) << "a tie goes to the earlier server";
  answer(kServer1, 8080, resp("203.0.113.5", 5000));
  EXPECT_EQ(m_analyzer.answer_pattern(s1), 0);
  EXPECT_TRUE(m_analyzer.server_consistent(s1));
  // A single answer can't be consistent, since every port must have answered.
  EXPECT_FALSE(m_analyzer.server_consistent(s2));
}

// The failure count survives the reset in each cycle. The eleventh cycle shows that the record
// goes out at exactly ten failures, not from ten onwards.
TEST_F(Analyzer, TheTenthUndecidedCycleSendsNatInfo) {
  for (int cycle = 1; cycle <= 11; ++cycle) {
    // Dropping earlier records lets the count below cover this cycle alone.
    m_reports.clear();
    start_cycle();
    m_clock.advance(6001);
    ASSERT_EQ(m_analyzer.analyze(), 0);
    const auto info = m_reports.records_of("dt=nat_info&");
    EXPECT_EQ(info.size(), cycle == 10 ? 1u : 0u) << "cycle " << cycle;
    if (cycle == 10) {
      EXPECT_NE(info[0].find("&nt=0&dect=1&"), std::string::npos);
    }
  }
  EXPECT_EQ(m_analyzer.failed_analyses(), 11u);
}

// The clock isn't advanced: a consistent server and the cleared flag are enough to be ready. With
// one server registered, ns3 is 0.
TEST_F(Analyzer, DecidedTypeSendsNatInfoWithAddresses) {
  start_cycle(false);
  answer(kServer1, 8000, resp("203.0.113.5", 5000));
  answer(kServer1, 8080, resp("203.0.113.5", 5000));
  m_analyzer.set_no_kind2_answer(false);
  ASSERT_EQ(m_analyzer.analyze(), 0) << "ready at once";
  const auto info = m_reports.records_of("dt=nat_info&");
  ASSERT_EQ(info.size(), 1u);
  const sockaddr_in pub = inet("203.0.113.5", 5000);
  const sockaddr_in local = inet(kLocal, kLocalPort);
  EXPECT_EQ(info[0], "dt=nat_info&pip=" + std::to_string(pub.sin_addr.s_addr) +
                         "&ppt=" + std::to_string(pub.sin_port) +
                         "&lip=" + std::to_string(local.sin_addr.s_addr) +
                         "&lpt=" + std::to_string(local.sin_port) + "&nt=9&dect=1&ns=" +
                         std::to_string(inet(kServer1, 0).sin_addr.s_addr) + "&ns3=0");
  ASSERT_EQ(m_reports.lines.size(), 1u);
  // A decided type gives ok=0, where the undecided cycle gave ok=5.
  EXPECT_EQ(m_reports.lines[0].rfind("/PC/nat_info?rprotocol=1*_*ok=0*_*nattype=9*_*det=1*_*pip=" +
                                         std::to_string(pub.sin_addr.s_addr) + "*_*",
                                     0),
            0u);
}

TEST_F(Analyzer, PeerAddressesDecideAfterAnUndecidedCycle) {
  const sockaddr_in peer = inet("203.0.113.77", 7000);
  // This report is made before the cycle starts and still fills a slot afterwards, because reset()
  // leaves the peer slots alone.
  m_analyzer.set_peer_address(peer.sin_addr.s_addr, peer.sin_port);
  EXPECT_EQ(m_analyzer.analyze_peer_addresses(), -1) << "no cycle analysed yet";
  start_cycle();
  m_clock.advance(6001);
  ASSERT_EQ(m_analyzer.analyze(), 0);
  EXPECT_EQ(m_analyzer.analyze_peer_addresses(), -1) << "one peer report only";

  const sockaddr_in other = inet("203.0.113.78", 7000);
  m_analyzer.set_peer_address(other.sin_addr.s_addr, other.sin_port);
  EXPECT_EQ(m_analyzer.analyze_peer_addresses(), -1) << "two different addresses";
  // The third report replaces the first: (b:7000, b:7000).
  m_analyzer.set_peer_address(other.sin_addr.s_addr, other.sin_port);
  // Removes the records of the undecided analysis, so the nat_info found below comes from the peer
  // decision.
  m_reports.clear();
  ASSERT_EQ(m_analyzer.analyze_peer_addresses(), 0);
  const VM::nataddr result = m_analyzer.get_result();
  EXPECT_EQ(result.type(), 1);
  // The undecided cycle left the local address here, and the peer decision doesn't replace it; the
  // peer-reported address appears only in the record.
  EXPECT_EQ(result.get_public_address().sin_addr.s_addr, inet(kLocal, 0).sin_addr.s_addr)
      << "only the type changes";
  // The undecided cycle had raised the count to 1; deciding by peers clears it.
  EXPECT_EQ(m_analyzer.failed_analyses(), 0u);
  const auto info = m_reports.records_of("dt=nat_info&");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_NE(info[0].find("&pip=" + std::to_string(other.sin_addr.s_addr) + "&"), std::string::npos);
  EXPECT_NE(info[0].find("&nt=1&dect=2&"), std::string::npos);
  EXPECT_EQ(m_analyzer.analyze_peer_addresses(), -1) << "the type is decided now";
}

// The flag outlives analyze(), so two equal peer reports give 9 here instead of 1. Repeating one
// address fills both slots, as they are written in turn.
TEST_F(Analyzer, PeerAddressesTakeTheSecondProbeFlagOfTheCycle) {
  start_cycle();
  m_analyzer.set_no_kind2_answer(false);
  m_clock.advance(6001);
  ASSERT_EQ(m_analyzer.analyze(), 0);
  const sockaddr_in peer = inet("203.0.113.77", 7000);
  m_analyzer.set_peer_address(peer.sin_addr.s_addr, peer.sin_port);
  m_analyzer.set_peer_address(peer.sin_addr.s_addr, peer.sin_port);
  ASSERT_EQ(m_analyzer.analyze_peer_addresses(), 0);
  EXPECT_EQ(m_analyzer.get_result().type(), 9);
}

} // namespace nat_response_analyzer_test
