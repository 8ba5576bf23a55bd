/*
 * Checks the request bookkeeping by driving its counts directly and moving a manual clock, so
 * time-outs and intervals come out as exact numbers. The fixture gives each test a fresh object,
 * and its helper takes one request from queued to in flight. The tests then cover time-outs,
 * smoothing, reset, the window and the guards that keep counts from going below zero.
 */
#include "kernel/Peer/CVmPeerReqMgmt.h"

#include <gtest/gtest.h>

#include "kernel/Protocol/CVmNode.h"
#include "foundation/VmClock.h"

namespace {

class ReqMgmtTest : public ::testing::Test {
protected:
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  // Declared after the clock members because its constructor already reads now_ms().
  CVmPeerReqMgmt m_req;

  // Queues and sends one request, as the peer layers do.
  CVmNode send_one() {
    CVmNode node(6);
    // Must precede send_req(), which moves one count from unsent to in flight.
    m_req.add_unsent(1);
    m_req.send_req(node);
    // send_req() leaves the sent counter alone, so the caller adds to it.
    m_req.add_sent(1);
    return node;
  }
};

TEST_F(ReqMgmtTest, NotTimedOutUntilATimeOutIsSet) {
  send_one();
  m_clock.advance(1000000);
  EXPECT_FALSE(m_req.timed_out());
  // The send was stamped even without a time-out, so the 1,000,000 ms already passed count at
  // once.
  m_req.set_time_out(10000);
  EXPECT_TRUE(m_req.timed_out());
}

TEST_F(ReqMgmtTest, TimesOutStrictlyAfterTheTimeOutSinceTheLastActivity) {
  m_req.set_time_out(5000);
  EXPECT_FALSE(m_req.timed_out()); // nothing in flight
  send_one();
  m_clock.advance(5000);
  // The comparison is strict: 5000 > 5000 is false, 5001 is not.
  EXPECT_FALSE(m_req.timed_out());
  m_clock.advance(1);
  EXPECT_TRUE(m_req.timed_out());
  m_req.on_received();
  EXPECT_FALSE(m_req.timed_out()); // nothing left in flight
}

TEST_F(ReqMgmtTest, SendingMarksTheNodeAndMovesTheCounts) {
  m_req.add_unsent(2);
  EXPECT_EQ(m_req.queued_count(), 2);
  CVmNode node(6);
  m_req.send_req(node);
  EXPECT_EQ(node.sent, CVmPeerReqMgmt::kSent);
  EXPECT_EQ(node.stamp_ms, static_cast<int32_t>(now_ms()));
  EXPECT_EQ(m_req.unsent(), 1);
  EXPECT_EQ(m_req.in_flight(), 1);
  EXPECT_EQ(m_req.queued_count(), 2);
}

TEST_F(ReqMgmtTest, ReceiveIntervalIsSmoothedHalfway) {
  send_one();
  send_one();
  m_clock.advance(300);
  m_req.on_received();
  EXPECT_EQ(m_req.receive_interval(), 300);
  m_clock.advance(100);
  m_req.on_received();
  // The mean of the old interval and the new gap: (300 + 100) / 2 = 200.
  EXPECT_EQ(m_req.receive_interval(), 200);
  EXPECT_EQ(m_req.in_flight(), 0);
}

TEST_F(ReqMgmtTest, ResetKeepsFlagsAndCounters) {
  send_one();
  m_req.set_window(4);
  m_req.set_time_out(9000);
  m_req.set_fast_peer(true);
  m_req.set_tokened(false);
  m_req.set_hm_flag(true);
  m_req.add_rtt(42);
  m_req.reset();
  EXPECT_EQ(m_req.queued_count(), 0);
  EXPECT_EQ(m_req.window(), 1);
  EXPECT_EQ(m_req.get_time_out(), CVmPeerReqMgmt::kUnset);
  EXPECT_EQ(m_req.receive_interval(), CVmPeerReqMgmt::kUnset);
  EXPECT_TRUE(m_req.is_fast_peer());
  EXPECT_FALSE(m_req.is_tokened());
  EXPECT_TRUE(m_req.hm_flag());
  EXPECT_EQ(m_req.sent_count(), 1u);
  EXPECT_EQ(m_req.rtt_sum(), 42u);
}

TEST_F(ReqMgmtTest, FreeSlotsAndWindowShrink) {
  m_req.set_window(4);
  send_one();
  m_req.add_unsent(3);
  // 4 - 1 in flight - 3 unsent = 0; one more unsent gives -1, reported as 0.
  EXPECT_EQ(m_req.free_slots(), 0);
  m_req.add_unsent(1);
  EXPECT_EQ(m_req.free_slots(), 0); // never negative
  m_req.set_window(1);
  m_req.shrink_window(1);
  EXPECT_EQ(m_req.window(), 1);
  m_req.set_window(3);
  m_req.shrink_window(1);
  EXPECT_EQ(m_req.window(), 2);
}

TEST_F(ReqMgmtTest, RemoveTakesFromTheRightCount) {
  CVmNode sent = send_one();
  m_req.add_unsent(1);
  CVmNode unsent(6);
  // The node's own sent mark picks the count, so this one lowers unsent only.
  m_req.remove(unsent);
  EXPECT_EQ(m_req.unsent(), 0);
  EXPECT_EQ(m_req.in_flight(), 1);
  m_req.remove(sent);
  EXPECT_EQ(m_req.in_flight(), 0);
  m_req.remove(sent); // a second removal does not go below zero
  m_req.remove(unsent);
  EXPECT_EQ(m_req.queued_count(), 0);
}

TEST_F(ReqMgmtTest, UncountedSendAndStrayArrivalNeverGoNegative) {
  // A node kept in the queue across a reset is sent without its count.
  CVmNode node(6);
  m_req.send_req(node);
  EXPECT_EQ(m_req.unsent(), 0);
  EXPECT_EQ(m_req.in_flight(), 1);
  m_req.on_received();
  m_req.on_received();
  EXPECT_EQ(m_req.in_flight(), 0);
  m_req.set_window(2);
  // A count of -1 in flight would give 3 here, one more than the window.
  EXPECT_EQ(m_req.free_slots(), 2);
}

TEST_F(ReqMgmtTest, NonPositiveTimeOutIsIgnored) {
  m_req.set_time_out(7000);
  m_req.set_time_out(0);
  m_req.set_time_out(-5);
  EXPECT_EQ(m_req.get_time_out(), 7000);
}

} // namespace
