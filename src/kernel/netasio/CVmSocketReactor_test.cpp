/*
 * Checks the reactor's pacing, dispatch, removal and shutdown, mostly by calling run_pass
 * directly; only the last test starts the reactor's own thread. Eventfds stand in for sockets: one
 * created with count 1 is readable at once and stays so because no callback reads it, one created
 * with 0 is not ready until written. Time comes from a manual clock, so pauses are measured
 * exactly instead of waited for. Each test ends by stopping the singleton, since a registration
 * left behind would reach into the next test.
 */
#include "kernel/netasio/CVmSocketReactor.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "foundation/VmClock.h"
#include "foundation/VmUniqueFd.h"

namespace {

// The auto-advancing clock moves on by the length of a sleep, so now_ms shows how long a pass
// paused. m_clock is declared before m_scoped because the scope refers to it and has to be
// destroyed first; TearDown runs before either goes, so the reactor is stopped while the manual
// clock is still in place.
class SocketReactor : public ::testing::Test {
protected:
  void TearDown() override { CVmSocketReactor::stop(); }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
};

TEST_F(SocketReactor, PassesPauseByActivity) {
  CVmSocketReactor* reactor = CVmSocketReactor::instance();
  // Nothing registered: the idle pause, then the pass's own wait.
  int64_t before = now_ms();
  EXPECT_EQ(reactor->run_pass(0), 0);
  EXPECT_EQ(now_ms() - before, CVmSocketReactor::kIdlePauseMs);
  before = now_ms();
  EXPECT_EQ(reactor->run_pass(CVmSocketReactor::kWaitTimeoutMs), 0);
  // 100 ms of idle pause and the 250 ms wait make 350 ms.
  EXPECT_EQ(now_ms() - before, CVmSocketReactor::kIdlePauseMs + CVmSocketReactor::kWaitTimeoutMs);

  VM::UniqueFd ready(::eventfd(1, EFD_NONBLOCK));
  int calls = 0;
  reactor->add_event_handler(ready.get(), reactor_event::readable, [&] { ++calls; });

  // Ready sockets after recent traffic: 20 ms; after 5 s of silence: 100 ms;
  // traffic brings 20 ms back.
  struct Step {
    int64_t quiet_ms;
    int64_t pause_ms;
  };
  for (const Step s : {Step{0, 20}, Step{5001, 100}, Step{0, 20}}) {
    CVmSocketReactor::restart_socket_activity();
    // 5001 ms is just past kQuietAfterMs, so the second step gets the long pause; the restart
    // before it makes the quiet time exactly quiet_ms.
    m_clock.advance(s.quiet_ms);
    before = now_ms();
    EXPECT_EQ(reactor->run_pass(0), 1);
    EXPECT_EQ(now_ms() - before, s.pause_ms) << s.quiet_ms;
  }
  EXPECT_EQ(calls, 3);

  // Not ready: no pause, no call.
  VM::UniqueFd idle(::eventfd(0, EFD_NONBLOCK));
  reactor->remove_event_handler(ready.get(), reactor_event::readable);
  reactor->add_event_handler(idle.get(), reactor_event::readable, [&] { ++calls; });
  before = now_ms();
  EXPECT_EQ(reactor->run_pass(0), 0);
  EXPECT_EQ(now_ms(), before);
  EXPECT_EQ(calls, 3);
}

// A pass dispatches what its look at readiness found, after its pause; what
// became ready during the pause is left for the next pass.
TEST(SocketReactorPause, WhatBecomesReadyDuringThePauseWaitsForTheNextPass) {
  // kBlocking holds a sleeping pass until this thread advances the clock, so the test can act in
  // the middle of the pause.
  VM::ManualClock clock(VM::ManualClock::Mode::kBlocking);
  VM::ScopedClock scoped(clock);
  CVmSocketReactor* reactor = CVmSocketReactor::instance();
  VM::UniqueFd ready(::eventfd(1, EFD_NONBLOCK));
  VM::UniqueFd late(::eventfd(0, EFD_NONBLOCK));
  std::atomic<int> ready_calls{0};
  std::atomic<int> late_calls{0};
  reactor->add_event_handler(ready.get(), reactor_event::readable, [&] { ++ready_calls; });
  reactor->add_event_handler(late.get(), reactor_event::readable, [&] { ++late_calls; });
  // Without recent activity the pause would be 100 ms, and the advance by 20 ms below would not
  // end it.
  CVmSocketReactor::restart_socket_activity();

  int dispatched = -1;
  std::thread pass([&] { dispatched = reactor->run_pass(0); });
  ASSERT_TRUE(clock.wait_for_sleepers(1)); // the pause after the look
  const uint64_t one = 1;
  ASSERT_EQ(::write(late.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
  clock.advance(CVmSocketReactor::kBusyPauseMs);
  pass.join();
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(ready_calls.load(), 1);
  EXPECT_EQ(late_calls.load(), 0);
  // ready is still readable; with it gone, a count of 1 can only be late's callback.
  reactor->remove_event_handler(ready.get(), reactor_event::readable);
  std::thread next([&] { dispatched = reactor->run_pass(0); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(CVmSocketReactor::kBusyPauseMs);
  next.join();
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(late_calls.load(), 1);
  CVmSocketReactor::stop();
}

TEST_F(SocketReactor, CallbackMayRemoveItselfAndFailuresStayInside) {
  CVmSocketReactor* reactor = CVmSocketReactor::instance();
  VM::UniqueFd a(::eventfd(1, EFD_NONBLOCK));
  VM::UniqueFd b(::eventfd(1, EFD_NONBLOCK));
  int b_calls = 0;
  reactor->add_event_handler(a.get(), reactor_event::readable, [&] {
    reactor->remove_event_handler(a.get(), reactor_event::readable);
    throw std::runtime_error("handler failure");
  });
  reactor->add_event_handler(b.get(), reactor_event::readable, [&] { ++b_calls; });
  // The pass counts the throwing callback too, and b still runs.
  EXPECT_EQ(reactor->run_pass(0), 2);
  EXPECT_FALSE(reactor->has_event_handler(a.get(), reactor_event::readable));
  EXPECT_EQ(reactor->run_pass(0), 1);
  EXPECT_EQ(b_calls, 2);
}

TEST_F(SocketReactor, CallbacksKnowTheReactorRunningThem) {
  CVmSocketReactor* reactor = CVmSocketReactor::instance();
  VM::UniqueFd ready(::eventfd(1, EFD_NONBLOCK));
  CVmSocketReactor* seen = nullptr;
  reactor->add_event_handler(ready.get(), reactor_event::readable, [&] {
    seen = CVmSocketReactor::dispatching();
    // A callback unregistering others through the running reactor does not
    // wait for itself.
    reactor->remove_event_handler(ready.get(), reactor_event::readable);
  });
  EXPECT_EQ(CVmSocketReactor::dispatching(), nullptr);
  EXPECT_EQ(reactor->run_pass(0), 1);
  EXPECT_EQ(seen, reactor);
  EXPECT_EQ(CVmSocketReactor::dispatching(), nullptr);
}

// calls is not checked, because the thread may be stopped before its first dispatch.
TEST_F(SocketReactor, StopReturnsAfterTheThreadLeftItsLoop) {
  std::atomic<int> calls{0};
  VM::UniqueFd ready(::eventfd(1, EFD_NONBLOCK));
  CVmSocketReactor::instance()->add_event_handler(ready.get(), reactor_event::readable, [&] { ++calls; });
  CVmSocketReactor::instance()->start_thread();
  CVmSocketReactor::stop(); // joins: the callback's captures may go now
  // A new instance is a fresh reactor without the old registrations.
  EXPECT_FALSE(CVmSocketReactor::instance()->has_event_handler(ready.get(), reactor_event::readable));
}

} // namespace
