#include "common/SocketInterface/VmUIInterface.h"

#include <gtest/gtest.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"

namespace {

using PBSocketInterface::UI_MSG;

// A kernel's UI socket that only listens: what the call interface sends
// arrives here as frames.
class ListeningKernel : public ::testing::Test {
protected:
  void SetUp() override {
    m_server.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true);
    m_server.listen();
    VmUIInterface::set_kernel_port(m_server.address().port());
    ASSERT_EQ(VmUIInterface::set_mobile_callback_fun_ptr(
                  [](PBSocketInterface::UI_MSG_RESP*) { return 0; }, 0),
              0);
    m_server.setReceiveTimeout(Poco::Timespan(20, 0));
    m_peer = m_server.acceptConnection();
    m_peer.setReceiveTimeout(Poco::Timespan(20, 0));
  }
  void TearDown() override {
    VmUIInterface::shutdown();
    VmUIInterface::set_kernel_port(0);
  }

  // The next request the kernel would read; fails the test after 20 s.
  UI_MSG nextRequest() {
    for (;;) {
      VM::FrameView frame;
      if (VM::next_frame(m_buffer, frame) == VM::FrameStatus::kComplete) {
        UI_MSG msg;
        EXPECT_TRUE(
            msg.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())));
        m_buffer.erase(0, frame.size);
        return msg;
      }
      char chunk[4096];
      const int n = m_peer.receiveBytes(chunk, sizeof chunk);
      if (n <= 0) {
        ADD_FAILURE() << "the connection ended before a whole request";
        return {};
      }
      m_buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  Poco::Net::ServerSocket m_server;
  Poco::Net::StreamSocket m_peer;
  std::string m_buffer;
};

// A clip is added by its film's hash and its name alone: no size, not an
// HTTP task; the kernel learns the clip's place and length from the media
// server. The call answers 0 once the request is queued.
TEST_F(ListeningKernel, SmallVideoIsNamedByHashAndNameOnly) {
  const std::string hash = "E20E3EF617C4C9B31C128E7DCACC3A43976940C9";
  struct Case {
    std::wstring name;
    std::string wire; // UTF-8
  };
  for (const Case& c : {Case{L"v301_tv.mp4", "v301_tv.mp4"},
                        Case{L"\u77ed\u89c6\u9891.mp4", "\xE7\x9F\xAD\xE8\xA7\x86\xE9\xA2\x91.mp4"}}) {
    ASSERT_EQ(VmUIInterface::add_small_video_task(hash, c.name, VmUIInterface::kTransportSocket), 0);
    const UI_MSG msg = nextRequest();
    EXPECT_EQ(msg.command(), UI_ADD_SMALL_VIDEO_TASK);
    EXPECT_EQ(msg.hash_id(), hash);
    ASSERT_TRUE(msg.has_m_add_small_video_task());
    EXPECT_EQ(msg.m_add_small_video_task().media_name(), c.wire);
    EXPECT_EQ(msg.m_add_small_video_task().task_size(), 0);
    EXPECT_FALSE(msg.m_add_small_video_task().is_http_task());
  }
}

} // namespace
