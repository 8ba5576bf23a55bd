// The statistics bootstrap exchange: the request bytes, which replies make
// the session ready, and the resend schedule against a silent server.

#include "kernel/tracker/CBootstrapVisitor.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/VmClock.h"
#include "kernel/tracker/CReportPolicy.h"
#include "kernel/tracker/tracker_fakes_test.h"

namespace c_bootstrap_visitor_test {

using namespace tracker_test;

std::string reply(uint16_t command, uint16_t version, uint32_t sid, const std::string& policy,
                   int length_delta = 0) {
  std::string m = plain_reply(command, version, 28 + policy.size());
  auto* p = reinterpret_cast<uint8_t*>(m.data());
  put32(p + 16, sid);
  p[20] = 10;
  p[21] = 1;
  p[22] = 2;
  p[23] = 3;
  p[24] = 0x1F;
  p[25] = 0x90;
  put16(p + 26, 0);
  m.replace(28, policy.size(), policy);
  // The length field states the real size unless length_delta shifts it: an empty policy with a
  // delta of 1 declares 29 bytes in a 28-byte datagram.
  put32(p + 4, static_cast<uint32_t>(m.size() + static_cast<size_t>(length_delta)));
  return sealed(m);
}

// The session and the policy are shared by the whole process, so both are cleared around each
// test; a session left ready by one test would otherwise satisfy the next.
class BootstrapTest : public ::testing::Test {
protected:
  void SetUp() override {
    report_session_reset();
    CReportPolicy::Forget();
  }
  void TearDown() override {
    report_session_reset();
    CReportPolicy::Forget();
  }
};

TEST_F(BootstrapTest, RequestCarriesPeerIdAndVersionValue) {
  CBootstrapVisitor job(std::string(20, '\x5A'), "127.0.0.1", 8000, 0x0208087C);
  const std::string m = unscrambled(job.Request());
  ASSERT_EQ(m.size(), 40u);
  EXPECT_EQ(static_cast<uint8_t>(m[3]), 40);
  EXPECT_EQ(be32(m, 4), 40u);
  EXPECT_EQ(be16(m, 8), 769);
  EXPECT_EQ(be16(m, 10), 3);
  EXPECT_EQ(be16(m, 12), 0);
  // The peer id fills bytes 16 to 35; the version value follows, high byte first, and ends the
  // request at 40.
  EXPECT_EQ(m.substr(16, 20), std::string(20, '\x5A'));
  EXPECT_EQ(m.substr(36, 4), std::string("\x02\x08\x08\x7C", 4));
}

TEST_F(BootstrapTest, RepliesThatMakeTheSessionReady) {
  struct Case {
    const char* name;
    std::string bytes;
    bool applied;
  } cases[] = {
      {"bare 28 bytes", reply(897, 3, 77, ""), true},
      {"with a policy", reply(897, 3, 78, "tcp=0&udpt=1000&"), true},
      {"length differs from the datagram", reply(897, 3, 79, "", 1), false},
      {"echo of the request", reply(769, 3, 80, ""), false},
      {"other version", reply(897, 2, 81, ""), false},
      {"too short", reply(897, 3, 82, "").substr(0, 27), false},
      {"not scrambled", unscrambled(reply(897, 3, 83, "")), false},
  };
  // A ready flag left by an accepted case would fail the refused ones after it, so each case
  // starts from a cleared session.
  for (const Case& c : cases) {
    report_session_reset();
    CReportPolicy::Forget();
    CBootstrapVisitor job(std::string(20, '\1'), "127.0.0.1", 8000, 0);
    EXPECT_EQ(job.OnReply(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.applied)
        << c.name;
    EXPECT_EQ(report_session().ready, c.applied) << c.name;
  }
  CBootstrapVisitor job(std::string(20, '\1'), "127.0.0.1", 8000, 0);
  // "tcp=0" makes the policy's random draw predictable: no draw from 0 to 999 is below 0, so tcp
  // is refused on every run. The sid has its top bit set, so a sign extension would show.
  const std::string good = reply(897, 3, 0xFFFFFFF0u, "tcp=0&");
  ASSERT_TRUE(job.OnReply(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
  EXPECT_EQ(report_session().sid, 0xFFFFFFF0u);
  EXPECT_EQ(report_session().address, htonl(0x0A010203u));
  EXPECT_EQ(report_session().port, htons(8080)); // bytes 0x1F 0x90 kept as received
  EXPECT_EQ(report_session().default_decision, 0);
  EXPECT_FALSE(CReportPolicy::Instance().IsAllowed("dt=tcp&a=1"));
  EXPECT_TRUE(CReportPolicy::Instance().IsAllowed("dt=init&a=1")); // always sent
}

// The 280 passes of 250 ms cover at least 70 s of manual time, while the waits add up to 3 + 6 +
// 11 + 18 + 27 = 65 s, so the sixth request still falls inside the loop.
TEST_F(BootstrapTest, SilentServerGetsTheRequestAgainFromNewSockets) {
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  LoopbackTracker server;
  const int64_t start = now_ms();
  CBootstrapVisitor job(std::string(20, '\1'), "127.0.0.1", server.port(), 0);
  std::vector<int64_t> sent_at;
  std::set<std::string> requests;
  for (int pass = 0; pass < 280; ++pass) {
    ASSERT_EQ(job.Run(), 0);
    const std::string got = server.serve_udp({}, 0);
    if (!got.empty()) {
      sent_at.push_back(now_ms() - start);
      requests.insert(got);
    }
    clock.advance(250);
  }
  // First attempt at once, then 3, 6, 11, 18 and 27 s after each restart
  // (a restart and its connect and send take a few passes of their own).
  ASSERT_GE(sent_at.size(), 6u);
  EXPECT_LE(sent_at[0], 500);
  const int64_t intervals[] = {3000, 6000, 11000, 18000, 27000};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_GE(sent_at[i + 1] - sent_at[i], intervals[i]) << i;
    EXPECT_LE(sent_at[i + 1] - sent_at[i], intervals[i] + 1000) << i;
  }
  EXPECT_EQ(requests.size(), 1u); // the same 40 bytes every time
}

// A reply with the request's own command 769 is not accepted, yet it finishes the job: Run returns
// nonzero and the session stays unready. The limit of 20 passes turns a job that never ends into a
// failure instead of a hang.
TEST_F(BootstrapTest, AnyReplyEndsTheJob) {
  LoopbackTracker server;
  CBootstrapVisitor job(std::string(20, '\1'), "127.0.0.1", server.port(), 0);
  int result = 0;
  for (int pass = 0; pass < 20 && result == 0; ++pass) {
    result = job.Run();
    server.serve_udp({reply(769, 3, 1, "")}, 0);
  }
  EXPECT_NE(result, 0);
  EXPECT_FALSE(report_session().ready);
}

} // namespace c_bootstrap_visitor_test
