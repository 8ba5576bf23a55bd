// The boot task in a kernel running in the test process: a boot request for
// a media item the kernel has no task for, whose files never arrive (its
// grid has no sources to fetch from), is answered with -1 after 15 s of
// kernel time, and a boot request sent afterwards is taken and answered in
// its turn instead of being refused for ever.

#include <gtest/gtest.h>

#include <string>

#include "kernel/Task/CVmBootTask.h"
#include "tests/integration/kernel_tasks/KernelTasksFixture.h"

namespace kernel_tasks {
namespace {

std::string hash_of(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040d", n);
  return buf;
}

PBSocketInterface::UI_MSG boot_request(int n) {
  PBSocketInterface::UI_MSG msg;
  msg.set_command(UI_BOOT_TASK);
  msg.set_serial_number(n);
  msg.mutable_m_boot_task()->set_boot_task_param("vmp://" + hash_of(n) + "|vt=0|m=M" + std::to_string(n) +
                                                 "|sz=1000000|torrent=null.vmp|mn=movie");
  msg.mutable_m_boot_task()->set_down_load_param(0);
  return msg;
}

using BootTimeoutTest = KernelTasksTest;

TEST_F(BootTimeoutTest, AStuckBootIsAnsweredAfterFifteenSecondsAndTheNextBootRuns) {
  ASSERT_NO_FATAL_FAILURE(start_with_ui());
  for (int n : {1, 2}) {
    send(boot_request(n));
    // Nothing before the time-out...
    EXPECT_FALSE(reply_within(UI_RESP_BOOT_TASK, CVmBootTask::kTimeoutMs - 1000)) << n;
    // ...then the failure, for this request's item.
    auto reply = await_reply(UI_RESP_BOOT_TASK);
    ASSERT_TRUE(reply) << n;
    EXPECT_EQ(reply->msg.m_boot_task_resp().err_code(), -1);
    EXPECT_EQ(reply->msg.hash_id(), raw_hash(peer_from_hex(hash_of(n))));
    EXPECT_EQ(reply->msg.m_boot_task_resp().vmp_save_path(), "");
  }
}

} // namespace
} // namespace kernel_tasks
