// The send decision of statistics records: record type, always-sent list,
// policy text loading and the session's default.

#include <gtest/gtest.h>

#include "kernel/tracker/CReportPolicy.h"

namespace {

// Session state and table are process-wide and would outlive a test, so both are cleared on entry
// and on exit and the order of the tests does not matter.
class ReportPolicy : public testing::Test {
protected:
  void SetUp() override {
    CReportPolicy::Forget();
    report_session_reset();
  }
  void TearDown() override {
    CReportPolicy::Forget();
    report_session_reset();
  }
};

TEST_F(ReportPolicy, RecordTypeIsTextAfterDtUpToNextAmpersand) {
  EXPECT_EQ(CReportPolicy::RecordType("dt=foo&pvs=2"), "foo");
  // The type may stand anywhere in the record, but without a closing ampersand the result is
  // empty, even when a name follows.
  EXPECT_EQ(CReportPolicy::RecordType("x=1&dt=tcp&a=1"), "tcp");
  EXPECT_EQ(CReportPolicy::RecordType("dt=foo"), "");
  EXPECT_EQ(CReportPolicy::RecordType("type=foo&pvs=2"), "");
}

TEST_F(ReportPolicy, DecisionFollowsFixedListThenTableThenDefault) {
  report_session_set(7, 0, 0, 0);
  CReportPolicy& policy = CReportPolicy::Instance();
  // Only 0 and 1000 per mille give a certain outcome; a number between them would leave the
  // decision to chance.
  policy.Load("tcp=1000&udpt=0&sfto=0&");
  const struct {
    const char* record;
    bool allowed;
  } cases[] = {
      {"dt=tcp&pvs=2", true},   {"dt=udpt&pvs=2", false},
      {"dt=sfto&pvs=2", true},  // always sent, whatever the table says
      {"dt=init&cvs=1", true},  {"dt=play_halt_detail&x=1", true},
      {"dt=other&pvs=2", false}, // default 0
      {"nodt&pvs=2", false},     {"dt=tcp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy.IsAllowed(c.record), c.allowed) << c.record;
  // The new default reaches only types without an entry: other becomes allowed, udpt keeps its
  // stored refusal.
  report_session_set_default(1);
  EXPECT_TRUE(policy.IsAllowed("dt=other&pvs=2"));
  EXPECT_FALSE(policy.IsAllowed("dt=udpt&pvs=2"));
}

TEST_F(ReportPolicy, BadPolicyTextStopsTheLoadKeepingEarlierEntries) {
  // With this default a refusal proves that the entry's 0 was loaded, while a sent type shows that
  // the load stopped before it.
  report_session_set(1, 0, 0, 1); // types absent from the table are sent
  const struct {
    const char* text;
    bool tcp_sent;
    bool udpt_sent;
  } cases[] = {
      {"tcp=1001&udpt=0&", true, true}, // stops at the first entry: nothing loaded
      {"tcp=500", true, true},          // no closing "&"
      {"tcp=0&udpt=-1&", false, true},
      {"tcp=0&=5&udpt=0&", false, true}, // empty name
      {"tcp=0&udpt=&", false, true},     // empty number
      {"tcp=0&udpt=0&trailing", false, false},
      {"", true, true},
  };
  for (const auto& c : cases) {
    // Load keeps present entries, so without a fresh table the tcp=0 of one case would decide the
    // next ones.
    CReportPolicy::Forget();
    CReportPolicy& policy = CReportPolicy::Instance();
    policy.Load(c.text);
    EXPECT_EQ(policy.IsAllowed("dt=tcp&a=1"), c.tcp_sent) << c.text;
    EXPECT_EQ(policy.IsAllowed("dt=udpt&a=1"), c.udpt_sent) << c.text;
  }
}

TEST_F(ReportPolicy, ExistingEntryIsKept) {
  report_session_set(1, 0, 0, 0);
  CReportPolicy& policy = CReportPolicy::Instance();
  policy.Load("tcp=1000&");
  policy.Load("tcp=0&");
  EXPECT_TRUE(policy.IsAllowed("dt=tcp&a=1"));
}

} // namespace
