#include "VmkctlClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"

namespace VmkctlClient_test {

using PBSocketInterface::UI_MSG;
using PBSocketInterface::UI_MSG_RESP;

// Long enough that a call which waited for its time-out instead of the
// kernel's answer would stop the test run; no call here waits for it.
constexpr int kNeverMs = 600000;

std::string reply_frame(int32_t command, int32_t serial, const std::string& extra = {}) {
  UI_MSG_RESP r;
  r.set_command(command);
  if (serial >= 0) r.set_serial_number(serial);
  std::string out;
  VM::append_frame(out, r.SerializeAsString(), extra);
  return out;
}

// A client and the kernel's end of its connection (a socket pair).
class VmkctlConversation : public ::testing::Test {
protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client = vmkctl::Client(VM::UniqueFd(fds[0]));
    kernel.reset(fds[1]);
  }

  void kernel_writes(const std::string& bytes) {
    ASSERT_EQ(::write(kernel.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  // The requests the kernel reads, in order, until `count` have come.
  std::vector<UI_MSG> kernel_reads(size_t count) {
    std::vector<UI_MSG> got;
    while (got.size() < count) {
      VM::FrameView frame;
      if (VM::next_frame(pending, frame) == VM::FrameStatus::kComplete) {
        UI_MSG msg;
        EXPECT_TRUE(
            msg.ParseFromArray(frame.message.data(), static_cast<int>(frame.message.size())));
        got.push_back(msg);
        pending.erase(0, frame.size);
        continue;
      }
      char chunk[4096];
      const ssize_t n = ::read(kernel.get(), chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<size_t>(n));
    }
    return got;
  }

  UI_MSG command(int32_t code) {
    UI_MSG m;
    m.set_command(code);
    return m;
  }

  vmkctl::Client client;
  VM::UniqueFd kernel;
  std::string pending;
};

TEST_F(VmkctlConversation, RepliesAreMatchedBySerialOrCommandWhateverTheirOrder) {
  for (int32_t code : {UI_QUERY_TASK_INFO, UI_GET_MAC, UI_BOOT_TASK}) {
    UI_MSG m = command(code);
    client.send(m);
  }
  const auto sent = kernel_reads(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].serial_number(), 1); // stamped in sending order, from 1
  EXPECT_EQ(sent[2].serial_number(), 3);

  const std::string first = reply_frame(UI_RESP_TASK_INFO, 1, std::string(300, 'p'));
  kernel_writes(reply_frame(UI_RESP_MAC, 2) + reply_frame(UI_RESP_BOOT_TASK, -1) +
                first.substr(0, 50));
  UI_MSG_RESP r;
  EXPECT_FALSE(client.wait_reply(1, UI_RESP_TASK_INFO, 0, r)); // half a frame is no reply
  kernel_writes(first.substr(50));
  ASSERT_TRUE(client.wait_reply(1, UI_RESP_TASK_INFO, kNeverMs, r));
  EXPECT_EQ(r.payload(), std::string(300, 'p'));
  EXPECT_EQ(r.payload_len(), 300);
  // The replies that came first were kept for their own calls.
  ASSERT_TRUE(client.wait_reply(-1, UI_RESP_BOOT_TASK, 0, r));
  EXPECT_FALSE(r.has_serial_number());
  ASSERT_TRUE(client.wait_reply(2, UI_RESP_MAC, 0, r));
  EXPECT_FALSE(r.has_payload());
  EXPECT_FALSE(client.wait_reply(2, UI_RESP_MAC, 0, r)); // taken once
  EXPECT_FALSE(client.lost());
}

TEST_F(VmkctlConversation, DamagedFramesCostThemselvesAndAnOversizedOneEndsTheConversation) {
  std::string unparsable;
  VM::append_frame(unparsable, std::string("\xff\xff\xff", 3));
  std::string misfit;
  VM::frame_write_u32(misfit, 6);
  VM::frame_write_u32(misfit, 40); // the message would pass its frame
  misfit += "zz";
  kernel_writes(unparsable + misfit + reply_frame(UI_RESP_MAC, 7));
  UI_MSG_RESP r;
  ASSERT_TRUE(client.wait_reply(7, UI_RESP_MAC, kNeverMs, r));
  EXPECT_FALSE(client.lost());

  std::string huge;
  VM::frame_write_u32(huge, VM::kMaxFrameLength + 1);
  kernel_writes(huge + reply_frame(UI_RESP_MAC, 8));
  EXPECT_FALSE(client.wait_reply(8, UI_RESP_MAC, kNeverMs, r));
  EXPECT_TRUE(client.lost());
  UI_MSG m = command(UI_GET_MAC);
  EXPECT_EQ(client.send(m), -1);
}

TEST_F(VmkctlConversation, AClosedConnectionEndsTheWaitAndKeepsWhatCameBefore) {
  kernel_writes(reply_frame(UI_RESP_HELLO, 1));
  kernel.reset();
  UI_MSG_RESP r;
  EXPECT_FALSE(client.wait_reply(2, UI_RESP_MAC, kNeverMs, r)); // no waiting out the time-out
  EXPECT_TRUE(client.lost());
  EXPECT_TRUE(client.wait_reply(1, UI_RESP_HELLO, 0, r));
}

TEST_F(VmkctlConversation, ACommandWithoutReplyIsKnownTakenByTheAnswerBehindIt) {
  std::vector<UI_MSG> read;
  // The kernel answers the MAC query only: the command gets no reply.
  std::thread kernel_side([&] {
    read = kernel_reads(2);
    if (read.size() == 2) kernel_writes(reply_frame(UI_RESP_MAC, read[1].serial_number()));
  });
  UI_MSG mark = command(UI_LOG_MARK);
  bool taken = false;
  EXPECT_EQ(client.send_unanswered(mark, "x", kNeverMs, taken), 1);
  kernel_side.join();
  EXPECT_TRUE(taken);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].command(), UI_LOG_MARK); // the query travels behind the command
  EXPECT_EQ(read[1].command(), UI_GET_MAC);
  EXPECT_EQ(read[1].serial_number(), 2);
  UI_MSG_RESP r;
  EXPECT_FALSE(client.wait_reply(1, 0, 0, r));

  // An answer the kernel gave the command itself comes first and is kept.
  std::thread answering_kernel([&] {
    read = kernel_reads(2);
    if (read.size() == 2)
      kernel_writes(reply_frame(UI_RESP_TASK_PLAY_POS, read[0].serial_number()) +
                    reply_frame(UI_RESP_MAC, read[1].serial_number()));
  });
  UI_MSG asked = command(UI_SET_TASK_PLAY_POS);
  const int32_t serial = client.send_unanswered(asked, {}, kNeverMs, taken);
  answering_kernel.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(client.wait_reply(serial, 0, 0, r));
  EXPECT_EQ(r.command(), UI_RESP_TASK_PLAY_POS);

  // A kernel that has gone: not confirmed, and at once.
  kernel.reset();
  EXPECT_EQ(client.send_unanswered(mark, {}, kNeverMs, taken), -1);
  EXPECT_FALSE(taken);
}

} // namespace VmkctlClient_test
