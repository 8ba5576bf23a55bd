// A tracker connector's send when the socket layer answers would-block or
// in-progress although the socket was reported writable. Loopback cannot
// make send() do that on cue, so this test binary's send() can be told to
// fail once with a given errno; otherwise it is the C library's.

#include "kernel/tracker/connector_base.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "kernel/tracker/tas_context_base.h"
#include "kernel/tracker/task_state_machine.h"
#include "kernel/tracker/tracker_fakes_test.h"

namespace {
std::atomic<int> g_connector_base_test_send_errno{0}; // 0: the real send
}

extern "C" ssize_t send(int fd, const void* data, size_t length, int flags) {
  if (const int error = g_connector_base_test_send_errno.exchange(0); error != 0) {
    errno = error;
    return -1;
  }
  using real_send = ssize_t (*)(int, const void*, size_t, int);
  // Under a sanitizer its own send() comes first, so it still sees the call.
  static const auto s_real = [] {
    void* f = nullptr;
    for (const char* name : {"__interceptor_send", "___interceptor_send"})
      if (f == nullptr) f = ::dlsym(RTLD_DEFAULT, name);
    return reinterpret_cast<real_send>(f != nullptr ? f : ::dlsym(RTLD_NEXT, "send"));
  }();
  return s_real(fd, data, length, flags);
}

namespace connector_base_test {

using namespace tracker_test;

constexpr uint32_t kUntouched = 0x12345678;

// Both answer -1: would-block with the send-failure code, in-progress (send's
// own answer) leaving the code as it was; a plain send answers its count.
TEST(ConnectorSend, WouldBlockAndInProgressAnswerMinusOne) {
  LoopbackTracker tracker;
  struct Case {
    int error;
    int result;
    uint32_t code;
  } const cases[] = {{EAGAIN, -1, kErrSend}, {EINPROGRESS, -1, kUntouched}, {0, 5, kUntouched}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto connector = connector_base::create(kTransportDatagram, LoopbackTracker::ip(), tracker.port());
    ASSERT_EQ(connector->connect(LoopbackTracker::ip(), tracker.port()), 0);
    tracker_set_last_error(kUntouched);
    g_connector_base_test_send_errno = c.error;
    EXPECT_EQ(connector->send("hello", 5), c.result);
    EXPECT_EQ(tracker_last_error(), c.code);
    g_connector_base_test_send_errno = 0;
  }
}

// The request state takes the -1 as a failed send: the cycle fails at once
// with a visit report carrying the send-failure code, and the machine waits
// and swaps transport as after any failure.
TEST(ConnectorSend, AWouldBlockSendFailsTheRequest) {
  LoopbackTracker tracker;
  FakeQueryer queryer;
  RecordingReceiver receiver;
  tas_context_single c(hash_of('w'), kKindAnnounce, kTransportDatagram,
                       tas_address{LoopbackTracker::ip(), tracker.port()}, 0, 0, &queryer, &receiver);
  const int64_t now = 5000;
  EXPECT_EQ(c.step(now), kStepContinue); // connected
  ASSERT_EQ(c.machine().id(), kStateRequest);
  g_connector_base_test_send_errno = EAGAIN;
  EXPECT_EQ(c.step(now), kStepFirstFailure);
  g_connector_base_test_send_errno = 0;
  EXPECT_EQ(c.machine().id(), kStateWait);
  ASSERT_EQ(receiver.reports.size(), 1u);
  EXPECT_EQ(receiver.reports[0].value, kErrSend);
}

} // namespace connector_base_test
