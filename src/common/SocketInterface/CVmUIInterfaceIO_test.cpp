/*
 * Exercises framing, sending and reply parsing without a kernel. The TransportTest cases call
 * run_pass() on the test's own thread over an in-memory channel, so a pass runs only when asked
 * for and the results need no lock. Delivered replies are collected through the callback set in
 * SetUp. The NetTransport cases call init() of the TCP transport instead and cover failures that
 * come before its thread starts.
 */
#include "common/SocketInterface/CVmUIInterfaceIO.h"

#include <gtest/gtest.h>

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "common/SocketInterface/CVmUINetIO.h"
#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmClock.h"

namespace {

using PBSocketInterface::UI_MSG;
using PBSocketInterface::UI_MSG_RESP;

// A transport over memory: what it "sends" is kept, what the test feeds is
// "received".
class MemoryIO : public CVmUIInterfaceIO {
public:
  int32_t init() override { return 0; }
  std::string sent;
  std::vector<std::string> sends; // one entry per send_bytes call
  std::string incoming;
  int32_t send_result = 0;
  int32_t recv_result = 0;

protected:
  int32_t send_bytes() override {
    // Records the buffer before clearing it, so a test can count the calls as well as read the
    // joined stream.
    sends.push_back(m_send_buffer);
    sent += m_send_buffer;
    m_send_buffer.clear();
    return send_result;
  }
  int32_t recv_bytes() override {
    m_recv_buffer += incoming;
    incoming.clear();
    return recv_result;
  }
};

// Builds the bytes of one reply as parse_replies expects them: a serialized message with its extra
// bytes in a kernel frame.
std::string reply_frame(int32_t command, int32_t serial, const std::string& extra = {}) {
  UI_MSG_RESP r;
  r.set_command(command);
  r.set_serial_number(serial);
  std::string out;
  VM::append_frame(out, r.SerializeAsString(), extra);
  return out;
}

class TransportTest : public ::testing::Test {
protected:
  void SetUp() override {
    io.set_callback([this](UI_MSG_RESP* r) {
      // Copies the reply, since parse_replies frees it once the callback has returned.
      got.push_back(*r);
      return 0;
    });
  }
  MemoryIO io;
  std::vector<UI_MSG_RESP> got;
};

TEST_F(TransportTest, RequestsPostedBetweenPassesLeaveInOneSendInOrder) {
  UI_MSG a, b;
  a.set_command(UI_GET_MAC);
  b.set_command(UI_QUERY_TASK_INFO);
  io.post(a);
  // Serial numbers are shared by all transports in the process, so the test compares with the
  // first one stamped instead of a fixed value.
  const int32_t n = io.last_serial();
  io.post(b, std::string(60, 'h'));
  EXPECT_EQ(io.last_serial(), n + 1);
  EXPECT_EQ(CVmUIInterfaceIO::last_stamped_serial(), n + 1);
  io.run_pass();
  // flush() frames the whole queue into m_send_buffer before it calls send_bytes once, so two
  // requests give one send.
  ASSERT_EQ(io.sends.size(), 1u);
  std::string stream = io.sent;
  std::vector<UI_MSG> frames;
  VM::FrameView f;
  std::vector<std::string> extras;
  while (VM::next_frame(stream, f) == VM::FrameStatus::kComplete) {
    UI_MSG m;
    ASSERT_TRUE(m.ParseFromArray(f.message.data(), static_cast<int>(f.message.size())));
    frames.push_back(m);
    extras.emplace_back(f.extra);
    stream.erase(0, f.size);
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].serial_number(), n);
  EXPECT_EQ(frames[1].serial_number(), n + 1);
  EXPECT_TRUE(extras[0].empty());
  EXPECT_EQ(extras[1].size(), 60u);
}

TEST_F(TransportTest, RepliesAreDeliveredWithTheirPayload) {
  const std::string first = reply_frame(UI_RESP_TASK_INFO, 3, std::string(404, 'p'));
  // The first 100 bytes are less than the 404 of payload alone, so next_frame reports an
  // incomplete frame and the bytes stay in m_recv_buffer for the second pass.
  io.incoming = first.substr(0, 100);
  io.run_pass();
  EXPECT_TRUE(got.empty()); // split across two receives
  io.incoming = first.substr(100) + reply_frame(UI_RESP_HELLO, 1);
  io.run_pass();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload_len(), 404);
  EXPECT_EQ(got[0].payload(), std::string(404, 'p'));
  EXPECT_FALSE(got[1].has_payload());
  EXPECT_FALSE(got[1].has_payload_len());
}

TEST_F(TransportTest, ABadReplyLosesOnlyItself) {
  std::string bad;
  VM::append_frame(bad, std::string("\xff\xff\xff", 3)); // does not parse
  std::string misfit;
  // L is 6: the 4 bytes of M and the 2 of "zz". A message of 40 bytes cannot fit, but L still
  // tells the parser how far to skip to reach the good reply.
  VM::frame_write_u32(misfit, 6);
  VM::frame_write_u32(misfit, 40); // M beyond L - 4
  misfit += "zz";
  io.incoming = bad + misfit + reply_frame(UI_RESP_MAC, 9);
  io.run_pass();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].serial_number(), 9);
  EXPECT_EQ(io.failed(), 0);
}

TEST_F(TransportTest, OversizedFrameFailsTheTransport) {
  std::string huge;
  VM::frame_write_u32(huge, VM::kMaxFrameLength + 1);
  // The valid reply behind the bad length is lost too, because the parser clears the whole buffer
  // when a frame is too large.
  io.incoming = huge + reply_frame(UI_RESP_MAC, 9);
  io.run_pass();
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(io.failed(), 1);
}

TEST_F(TransportTest, ChannelFailureStaysFailed) {
  io.recv_result = -1;
  io.run_pass();
  EXPECT_EQ(io.failed(), 1);
  io.recv_result = 0;
  // This pass succeeds, yet the flag stays 1: run_pass sets it on failure and nothing resets it.
  io.run_pass();
  EXPECT_EQ(io.failed(), 1);
}

TEST(NetTransport, InitFailsWithoutAKernelPort) {
  global_info_reset();
  CVmUINetIO::set_in_process_port_reader([]() -> uint16_t { return global_info().ui_socket_port(); });
  VM::ManualClock clock(VM::ManualClock::Mode::kAutoAdvance);
  VM::ScopedClock scoped(clock);
  const int64_t start = now_ms();
  CVmUINetIO io;
  EXPECT_EQ(io.init(), -1);
  // connect_only sleeps after each poll that reads 0, the tenth included: 10 * 500 = 5000 ms.
  EXPECT_GE(now_ms() - start, 5000); // ten polls, 500 ms apart
  EXPECT_FALSE(io.running());
  // Only a pass of the transport sets the failed flag, and no pass ran.
  EXPECT_EQ(io.failed(), 0);
}

TEST(NetTransport, InitFailsAtOnceWhenRefused) {
  // A fixed port is returned by the first poll, so no sleep comes before the connect.
  CVmUINetIO io(1); // nothing listens on port 1
  EXPECT_EQ(io.init(), -1);
  EXPECT_FALSE(io.running());
}

} // namespace
