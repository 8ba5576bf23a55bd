// The request cycle of one tracker context against loopback trackers: the
// datagram response window, stream replies split into pieces, redirects,
// failure codes and the back-off with its transport swaps. Time is the
// `now` handed to each step; only loopback I/O is waited for.

#include "kernel/tracker/task_state_machine.h"

#include <gtest/gtest.h>

#include "kernel/tracker/connector_base.h"
#include "kernel/tracker/packer.h"
#include "kernel/tracker/parser.h"
#include "kernel/tracker/tas_context_base.h"
#include "kernel/tracker/tracker_fakes_test.h"

namespace task_state_machine_test {

using namespace tracker_test;

// These tests run a tracker context through its request cycle by calling step with chosen times,
// while a loopback tracker takes the request and sends back prepared replies. A case usually steps
// until the request is out, lets the tracker answer, then steps again and compares the step
// result, the state and what the receiver recorded. The stepping order matters: the tracker can
// only serve a request that an earlier step has sent. Waits and reply windows pass by raising the
// time argument, so no test sleeps through them.
class MachineTest : public ::testing::Test {
protected:
  // The context gets pointers to the fixture's queryer and receiver, so a test can change the
  // queryer's answers after creating the context, and the context must be destroyed before the
  // fixture.
  std::unique_ptr<tas_context_single> context(uint16_t port, int transport) {
    return std::make_unique<tas_context_single>(hash_of('m'), kKindAnnounce, transport,
                                                tas_address{LoopbackTracker::ip(), port}, 0, 0, &queryer,
                                                &receiver);
  }
  // Steps until the machine sits in `state` (loopback connects and sends
  // complete within a few steps); the last step's result.
  int step_until(tas_context_base& c, int state, int64_t now) {
    // Stays 0, which is none of the kStep values, when the machine is already in the wanted state.
    // The limit of 200 steps ends the loop even if the state is never reached, so callers check
    // the state or what follows from it.
    int result = 0;
    for (int i = 0; i < 200 && c.machine().id() != state; ++i) result = c.step(now);
    return result;
  }
  size_t failures() const {
    size_t n = 0;
    for (const Report& r : receiver.reports) n += (r.value & 0x80000000u) != 0 ? 1 : 0;
    return n;
  }
  FakeQueryer queryer;
  RecordingReceiver receiver;
  int64_t now = 5000;
};

TEST_F(MachineTest, DatagramAnnounceCollectsRepliesUntilItsWindowEnds) {
  LoopbackTracker tracker;
  auto c = context(tracker.port(), kTransportDatagram);
  EXPECT_EQ(c->machine().id(), kStateConnect); // a new context announces at once
  step_until(*c, kStateResponseUdp, now);
  const std::string list = sealed(peer_list_reply(2));
  const std::string request = tracker.serve_udp({list, list});
  ASSERT_EQ(request.size(), kAnnounceSize);
  EXPECT_EQ(be16(unscrambled(request), 8), 1);
  // The window opened at now and lasts 10 seconds, so now + 9 is the last second inside it.
  // Several steps at that time let both queued datagrams be handled without ending the window.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c->step(now + 9), kStepContinue);
  EXPECT_EQ(receiver.peer_lists.size(), 2u);
  EXPECT_EQ(receiver.reports.size(), 2u); // a visit per handled datagram
  EXPECT_EQ(c->machine().id(), kStateResponseUdp);
  // timed_out compares with >=, so the window ends at exactly 10 seconds. Replies already
  // collected make this a completed cycle, not a time-out failure.
  EXPECT_EQ(c->step(now + 10), kStepReplyComplete);
  EXPECT_EQ(c->machine().id(), kStateWait);
  EXPECT_EQ(c->machine().remaining(now + 10), kReannounceWaitS);
  EXPECT_EQ(c->peer_list_count(), 2);
}

TEST_F(MachineTest, StreamReplyArrivingInPiecesCompletesOnItsLastByte) {
  LoopbackTracker tracker;
  auto c = context(tracker.port(), kTransportStream);
  step_until(*c, kStateResponse, now);
  ASSERT_EQ(c->machine().id(), kStateResponse);
  const std::string reply = sealed(peer_list_reply(3));
  std::vector<int> results;
  // Stepping after each piece makes the client read a partial reply. The reply is 32 + 3 * 37 =
  // 143 bytes, so pieces of 7 give 20 full ones and a last one of 3; the first ends inside the
  // length field at bytes 4 to 7.
  tracker.on_chunk = [&](const std::string& piece) {
    tracker.send_tcp(piece);
    results.push_back(c->step(now + 1));
  };
  ASSERT_EQ(tracker.serve_tcp({reply}, kAnnounceSize, 7).size(), kAnnounceSize);
  ASSERT_FALSE(results.empty());
  for (size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], kStepContinue) << i;
  EXPECT_EQ(results.back(), kStepReplyComplete);
  ASSERT_EQ(receiver.peer_lists.size(), 1u);
  EXPECT_EQ(receiver.peer_lists[0].notify.peers.size(), 3u);
  EXPECT_FALSE(c->connector()->is_open()); // a stream is closed after its list
}

TEST_F(MachineTest, FailedCyclesCarryTheirCause) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    // Seconds after the request at which the failure is due; 0 means the reply itself causes it,
    // without time passing.
    int64_t at;
    uint32_t code;
  } cases[] = {
      {"silence", {}, 10, kErrResponseTimeout},
      {"malformed", {sealed(plain_reply(117, 2, 40))}, 0, kErrMalformed},
      {"announces too much", {[] {
         std::string m = plain_reply(113, 2, 16);
         // The length field is overwritten before sealing, so the 16-byte message claims
         // 0x7FFFFFFF bytes once the client has unscrambled it.
         put32(reinterpret_cast<uint8_t*>(m.data()) + 4, 0x7FFFFFFF);
         return sealed(m);
       }()},
       0, kErrMalformed},
  };
  for (const Case& k : cases) {
    LoopbackTracker tracker;
    receiver.reports.clear();
    auto c = context(tracker.port(), kTransportDatagram);
    step_until(*c, kStateResponseUdp, now);
    tracker.serve_udp(k.replies);
    int result = kStepContinue;
    for (int i = 0; i < 5 && result == kStepContinue && k.at == 0; ++i) result = c->step(now);
    if (k.at != 0) {
      EXPECT_EQ(c->step(now + k.at - 1), kStepContinue) << k.name;
      result = c->step(now + k.at);
    }
    EXPECT_EQ(result, kStepFirstFailure) << k.name;
    ASSERT_EQ(receiver.reports.size(), 1u) << k.name;
    EXPECT_EQ(receiver.reports[0].value, k.code) << k.name;
    // Reports are cleared for each case but the connect count is not, so it must equal the case's
    // position plus one: 3 after the third case.
    EXPECT_EQ(receiver.connects, static_cast<int>(&k - cases) + 1) << k.name;
  }
}

TEST_F(MachineTest, RedirectReconnectsToTheNewAddressAtOnce) {
  LoopbackTracker first;
  LoopbackTracker second;
  auto c = context(first.port(), kTransportDatagram);
  step_until(*c, kStateResponseUdp, now);
  std::string redirect = plain_reply(114, 2, 24);
  put32(reinterpret_cast<uint8_t*>(redirect.data()) + 16, LoopbackTracker::ip());
  put16(reinterpret_cast<uint8_t*>(redirect.data()) + 20, second.port());
  first.serve_udp({sealed(redirect)});
  int result = kStepContinue;
  for (int i = 0; i < 5 && c->machine().id() != kStateWait; ++i) result = c->step(now);
  EXPECT_EQ(result, kStepContinue);
  EXPECT_EQ(c->current().port, second.port());
  // The time is unchanged since the redirect, so reaching the response state again shows that no
  // wait came in between.
  step_until(*c, kStateResponseUdp, now);
  EXPECT_EQ(second.serve_udp({}).size(), kAnnounceSize);
}

// Drives failures against a closed port and records, per failure, the step
// result, the wait that follows and the transport of the next attempt.
struct Failure {
  int result;
  int wait;
  int transport;
  bool at_primary;
};

// Recognises a failure by a new entry in the receiver's reports. The caller's clock is moved
// along, and the result is shorter than count when 400 steps bring no report, so callers check its
// size first.
std::vector<Failure> run_failures(tas_context_base& c, RecordingReceiver& receiver, int64_t& now, int count) {
  std::vector<Failure> out;
  while (static_cast<int>(out.size()) < count) {
    const size_t before = receiver.reports.size();
    int result = kStepContinue;
    for (int i = 0; i < 400 && receiver.reports.size() == before; ++i) {
      result = c.step(now);
      // Every 20th step adds 10 seconds, the length of a reply window, so an unanswered datagram
      // request still fails.
      if (i % 20 == 19) now += 10; // a reply window ends without an ICMP answer
    }
    if (receiver.reports.size() == before) break;
    const int wait = c.machine().state(kStateWait).timeout();
    // Read after the failure was handled, so the transport and address are those of the next
    // attempt. Comparing ports is enough because both addresses use the loopback IP.
    out.push_back({result, wait, c.transport(), c.current().port == c.primary().port});
    now += wait;
  }
  return out;
}

TEST_F(MachineTest, BackOffOfANewContext) {
  auto c = context(closed_port(), kTransportDatagram);
  const uint16_t elsewhere = closed_port();
  // Moves the context off its primary address before the first attempt, so that the later return
  // to it shows up in at_primary.
  c->redirect(0, LoopbackTracker::ip(), elsewhere);
  const auto got = run_failures(*c, receiver, now, 7);
  ASSERT_EQ(got.size(), 7u);
  struct Expect {
    int result;
    int low;
    int high;
    int transport;
    bool at_primary;
  } expected[] = {
      {kStepFirstFailure, 10, 10, kTransportDatagram, false},
      {kStepContinue, 0, 0, kTransportStream, false},
      {kStepContinue, 20, 23, kTransportDatagram, false},
      {kStepContinue, 0, 0, kTransportStream, false},
      {kStepContinue, 300, 300, kTransportDatagram, true},
      {kStepContinue, 0, 0, kTransportStream, true},
      {kStepContinue, 300, 300, kTransportDatagram, true},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].result, expected[i].result) << i;
    EXPECT_GE(got[i].wait, expected[i].low) << i;
    EXPECT_LE(got[i].wait, expected[i].high) << i;
    EXPECT_EQ(got[i].transport, expected[i].transport) << i;
    EXPECT_EQ(got[i].at_primary, expected[i].at_primary) << i;
  }
}

TEST_F(MachineTest, CompleteReplyResetsTheBackOff) {
  LoopbackTracker tracker;
  auto c = context(tracker.port(), kTransportDatagram);
  step_until(*c, kStateResponseUdp, now);
  tracker.serve_udp({sealed(peer_list_reply(1))});
  ASSERT_EQ(c->step(now), kStepContinue);
  ASSERT_EQ(c->step(now + 10), kStepReplyComplete);
  c->redirect(0, LoopbackTracker::ip(), closed_port());
  const auto got = run_failures(*c, receiver, now, 5);
  ASSERT_EQ(got.size(), 5u);
  // After a complete reply the first failure no longer has its own result or 10-second wait; it
  // swaps to the stream at once. The waits after stream failures then start at 10 to 13 seconds
  // and grow to 20 to 23.
  const std::pair<int, int> waits[] = {{0, 0}, {10, 13}, {0, 0}, {20, 23}, {0, 0}};
  const int transports[] = {kTransportStream, kTransportDatagram, kTransportStream, kTransportDatagram,
                            kTransportStream};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].result, kStepContinue) << i;
    EXPECT_GE(got[i].wait, waits[i].first) << i;
    EXPECT_LE(got[i].wait, waits[i].second) << i;
    EXPECT_EQ(got[i].transport, transports[i]) << i;
  }
}

TEST_F(MachineTest, WaitingAnnounceAsksWhetherItIsDue) {
  LoopbackTracker tracker;
  auto c = context(tracker.port(), kTransportDatagram);
  step_until(*c, kStateResponseUdp, now);
  tracker.serve_udp({sealed(peer_list_reply(1))});
  c->step(now);
  ASSERT_EQ(c->step(now + 10), kStepReplyComplete);
  EXPECT_EQ(c->step(now + 11), kStepContinue);
  EXPECT_EQ(c->machine().id(), kStateWait);
  // The context was still waiting one second earlier; with the queryer now reporting the announce
  // as due, the next step leaves the wait state.
  queryer.due_now = true;
  EXPECT_EQ(c->step(now + 12), kStepContinue);
  EXPECT_EQ(c->machine().id(), kStateConnect);
}

} // namespace task_state_machine_test
