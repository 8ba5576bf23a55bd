#pragma once
// Helpers of the local-interface tests: building request frames, reading
// reply frames, and a fresh message pump per test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VM/UI_Kernel_MSG.pb.h"
#include "VM/VmKernelFrame.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmLDispatch.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmUIReplyRoutes.h"
#include "kernel/LocalIO/testing/CVmFakeTaskAnalysis.h"

namespace vmtest {

inline std::string frame_of(const google::protobuf::MessageLite& msg, const std::string& extra = {}) {
  std::string out;
  VM::append_frame(out, msg.SerializePartialAsString(), extra);
  return out;
}

inline PBSocketInterface::UI_MSG ui_msg(int32_t command, int32_t serial = 7) {
  PBSocketInterface::UI_MSG msg;
  msg.set_command(command);
  msg.set_serial_number(serial);
  return msg;
}

inline std::string hash_bytes(char fill) { return std::string(20, fill); }

struct Reply {
  PBSocketInterface::UI_MSG_RESP msg;
  std::string extra;
};

// Splits a byte stream of reply frames; fails the test on a malformed one.
inline std::vector<Reply> replies_of(std::string bytes) {
  std::vector<Reply> out;
  for (;;) {
    VM::FrameView frame;
    const auto status = VM::next_frame(bytes, frame);
    if (status == VM::FrameStatus::kIncomplete) break;
    EXPECT_EQ(status, VM::FrameStatus::kComplete);
    if (status != VM::FrameStatus::kComplete) break;
    Reply r;
    EXPECT_TRUE(r.msg.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())));
    r.extra = std::string(frame.extra);
    out.push_back(std::move(r));
    bytes.erase(0, frame.size);
  }
  EXPECT_TRUE(bytes.empty()) << "trailing bytes: " << bytes.size();
  return out;
}

// A fresh pump (with the stand-in analyses installed), dispatcher, reply routes and
// global information.
class LocalIOTest : public ::testing::Test {
protected:
  void SetUp() override {
    global_info_reset();
    CVmUIReplyRoutes::reset();
    CVmMessagePump::destroy_instance();
    CVmLDispatch::destroy_instance();
    ASSERT_EQ(init_queues_with_stand_ins(*CVmMessagePump::instance()), 0);
  }
  void TearDown() override {
    CVmMessagePump::destroy_instance();
    CVmLDispatch::destroy_instance();
  }
  CVmMessagePump& pump() { return *CVmMessagePump::instance(); }
  // Takes the next message of a queue (id -1 when there is none).
  CVmMessagePump::Message take(int32_t queue) {
    CVmMessagePump::Message m{-1, nullptr};
    pump().take(queue, m);
    return m;
  }
};

} // namespace vmtest
