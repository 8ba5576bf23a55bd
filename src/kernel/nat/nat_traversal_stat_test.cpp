// The traversal counters: what each session counts and what each report
// sends.

#include "kernel/nat/nat_traversal_stat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/natdetector/nat_report_recorder_test.h"

namespace {

// Each test counts into its own nat_traversal_stat, not the shared instance, so counts do not
// carry over between tests. m_sink is built from m_reports, so m_reports has to be declared before
// it.
class TraversalStat : public ::testing::Test {
protected:
  nat_report_recorder m_reports;
  nat_scoped_report_sink m_sink{m_reports};
  nat_traversal_stat m_stat;
};

TEST_F(TraversalStat, SessionsCountByTypesModeAndClass) {
  m_stat.count_session(1, 1, 4, 1, 1); // active old, success
  m_stat.count_session(1, 1, 2, 2, 1); // passive old, failure
  m_stat.count_session(1, 1, 4, 1, 2); // active new
  m_stat.count_session(1, 1, 4, 2, 2); // passive new
  m_stat.count_session(1, 1, 4, 3, 2); // unknown mode: nothing
  m_stat.count_session(1, 9, 4, 1, 2); // remote 9 is not folded into 1
  m_stat.count_session(9, 1, 4, 1, 2);
  // Status 0 to a type 2 peer raises only t9_all.attempts, which is why t9_all ends at 2 attempts
  // and 1 success while t9_to_1 has 1 attempt.
  m_stat.count_session(9, 2, 0, 1, 2);
  // Mode 2 and class 1 make no difference here, since local type 3 is not split by either.
  m_stat.count_session(3, 1, 4, 2, 1);
  m_stat.count_session(2, 1, 4, 1, 2); // local 2 counts nothing
  const nat_traversal_stat::counters c = m_stat.snapshot();
  EXPECT_EQ(c.t1_active_old.attempts, 1);
  EXPECT_EQ(c.t1_active_old.successes, 1);
  EXPECT_EQ(c.t1_passive_old.attempts, 1);
  EXPECT_EQ(c.t1_passive_old.successes, 0);
  EXPECT_EQ(c.t1_active_new.attempts, 1);
  EXPECT_EQ(c.t1_passive_new.attempts, 1);
  EXPECT_EQ(c.t9_all.attempts, 2);
  EXPECT_EQ(c.t9_all.successes, 1);
  EXPECT_EQ(c.t9_to_1.attempts, 1);
  EXPECT_EQ(c.t3_all.attempts, 1);
  EXPECT_EQ(c.t3_to_1.successes, 1);

  m_stat.count_failure(0);
  m_stat.count_failure(1);
  m_stat.count_failure(1);
  m_stat.count_failure(2);
  // Kind 3 matches none of the three constants and must leave the counters alone.
  m_stat.count_failure(3);
  const nat_traversal_stat::counters f = m_stat.snapshot();
  EXPECT_EQ(f.proxy_failures, 1);
  EXPECT_EQ(f.address_errors, 2);
  EXPECT_EQ(f.send_errors, 1);
}

TEST_F(TraversalStat, ReportsByLocalType) {
  m_stat.count_session(1, 1, 4, 1, 1);
  m_stat.count_session(1, 1, 4, 2, 2);
  m_stat.count_session(1, 1, 0, 2, 2);
  m_stat.report(1);
  ASSERT_EQ(m_reports.records.size(), 2u);
  EXPECT_EQ(m_reports.records[0],
            "dt=nat_traversal&a2s=0&a2ss=0&p2s=0&p2ss=0&a2c=1&a2cs=1&p2c=0&p2cs=0&nt=1&pc=1");
  // The two passive new-class sessions, one of them failed, give p2c=2 and p2cs=1; the old-class
  // active session is in the first record alone.
  EXPECT_EQ(m_reports.records[1],
            "dt=nat_traversal&a2s=0&a2ss=0&p2s=0&p2ss=0&a2c=0&a2cs=0&p2c=2&p2cs=1&nt=1&pc=2");
  ASSERT_EQ(m_reports.lines.size(), 1u);
  // A match at position 0 tests the prefix only, because the values after dev= come from
  // global_info().
  EXPECT_EQ(m_reports.lines[0].rfind("/PC/nat_traversal?nattype=1&a2ct=0&a2cs=0&p2ct=2&p2cs=1"
                                     "&a2at=0&a2as=0&p2at=0&p2as=0&dev=",
                                     0),
            0u);

  // A local type-3 session to a type-1 peer shows under a2c, not a2s.
  m_reports.clear();
  m_stat.count_session(3, 1, 4, 1, 2);
  m_stat.count_session(3, 2, 0, 1, 2);
  m_stat.report(3);
  ASSERT_EQ(m_reports.records.size(), 1u);
  // There are 2 sessions with 1 success in all, and 1 with 1 success to type 1, so a2s is 2 - 1 =
  // 1 and a2ss is 1 - 1 = 0.
  EXPECT_EQ(m_reports.records[0],
            "dt=nat_traversal&a2s=1&a2ss=0&p2s=0&p2ss=0&a2c=1&a2cs=1&p2c=0&p2cs=0&nt=3&pc=2");
  EXPECT_EQ(m_reports.lines[0].rfind(
                "/PC/nat_traversal?nattype=3&a2ct=1&a2cs=1&p2ct=0&p2cs=0&a2at=2&a2as=1&p2at=0", 0),
            0u);

  // Both sessions are counted anew in each round because the previous report has already wiped
  // them.
  for (const int32_t nt : {0, 2, 4, 10, 11}) {
    m_reports.clear();
    m_stat.count_session(1, 1, 4, 1, 1);
    m_stat.count_session(3, 1, 4, 1, 1);
    m_stat.report(nt);
    EXPECT_TRUE(m_reports.records.empty()) << nt;
    EXPECT_TRUE(m_reports.lines.empty()) << nt;
    EXPECT_EQ(m_stat.snapshot().t1_active_old.attempts, 0) << "cleared all the same";
    EXPECT_EQ(m_stat.snapshot().t3_all.attempts, 0);
  }
}

TEST_F(TraversalStat, AnsweredRelayRequestsTakeAttemptsBack) {
  m_stat.count_result_for(3, 1);
  m_stat.count_result_for(1, 1);
  // A remote type other than 1 lowers the total alone, so t9_to_1 stays 0.
  m_stat.count_result_for(9, 2);
  m_stat.count_result_for(2, 1);
  const nat_traversal_stat::counters c = m_stat.snapshot();
  EXPECT_EQ(c.t3_all.attempts, -1);
  EXPECT_EQ(c.t3_to_1.attempts, -1);
  EXPECT_EQ(c.t1_active_new.attempts, -1);
  EXPECT_EQ(c.t9_all.attempts, -1);
  EXPECT_EQ(c.t9_to_1.attempts, 0);
  m_stat.report(3);
  ASSERT_EQ(m_reports.lines.size(), 1u);
  EXPECT_NE(m_reports.lines[0].find("&a2at=-1&"), std::string::npos);

  // count_result reads the local type from the NAT interface: 0 before
  // any detection, which counts nothing.
  m_stat.count_result(1);
  // The report above already reset the earlier -1, so 0 here shows that count_result changed
  // nothing.
  EXPECT_EQ(m_stat.snapshot().t1_active_new.attempts, 0);
}

TEST_F(TraversalStat, FailureCountersOutliveTheTraversalReport) {
  m_stat.count_failure(0);
  m_stat.count_failure(2);
  m_stat.count_failure(2);
  // Clears the traversal counters; the failure counts of 1 and 2 must still be there for
  // report_failure.
  m_stat.report(1);
  m_reports.clear();
  m_stat.report_failure(9);
  ASSERT_EQ(m_reports.records.size(), 1u);
  EXPECT_EQ(m_reports.records[0], "dt=nat_trafail&pryf=1&adde=0&ioe=2&nt=9");
  EXPECT_TRUE(m_reports.lines.empty());
  m_stat.clear();
  EXPECT_EQ(m_stat.snapshot().send_errors, 0);
}

TEST(TraversalPeerClass, VersionTwelveStartsTheNewProtocol) {
  EXPECT_EQ(nat_peer_class(0), 1);
  // 11 and 12 are the values on either side of the limit.
  EXPECT_EQ(nat_peer_class(11), 1);
  EXPECT_EQ(nat_peer_class(12), 2);
  EXPECT_EQ(nat_peer_class(40), 2);
}

} // namespace
