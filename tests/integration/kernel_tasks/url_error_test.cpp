// A task URL the kernel cannot use, sent by the application over the UI
// socket of a kernel running against vmtestbed: no reply (the application's
// request times out), no task, log message 416 with status 5, the URL and
// the save path in the kernel's log file, and one "dt=urlerr" record at the
// statistics sink.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/VmUtf.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmConfigItems.h"
#include "plugin/Dump/VmLog.h"
#include "tests/integration/kernel_tasks/KernelTasksFixture.h"

namespace kernel_tasks {
namespace url_error_integration_test {

const std::string kHash = "00112233445566778899AABBCCDDEEFF00112233";

using UrlErrorTest = KernelTasksTest;

TEST_F(UrlErrorTest, UrlWithoutSizeGetsSilenceLog416AndAnUrlErrorRecord) {
  // upload_dump (239) opens the log channel.
  ASSERT_NO_FATAL_FAILURE(start_with_ui("[participation]\nupload_dump=1\n"));
  log_set_level(7); // every message id
  ASSERT_TRUE(log_enabled(416));

  const std::string url = "vmp://" + kHash + "|vt=0|m=M1|crt=0|torrent=null.vmp|mn=movie";
  const std::string dir = (m_root->path() / "media").string() + "/";
  auto add = request(UI_ADD_VIRTUAL_TASK, 41);
  add.mutable_m_add_virtual_task()->set_url(url);
  add.mutable_m_add_virtual_task()->set_file_save_path(dir);
  add.mutable_m_add_virtual_task()->set_ui_param(0);
  send(add);

  // The record and the log line come from the same handler pass; the
  // reporter sends on its own passes.
  ASSERT_TRUE(advance_until([&] { return !sink_records(testbed(), "dt=urlerr&").empty(); }))
      << testbed().read_received("stats");
  const std::string record = sink_records(testbed(), "dt=urlerr&")[0];
  EXPECT_EQ(record.rfind("dt=urlerr&type=0&hash=" + kHash + "&content=&pvs=2&", 0), 0u) << record;

  std::string log;
  ASSERT_TRUE(advance_until([&] {
    log = read_home("VelmorinService.log");
    return log.find("\n416|") != std::string::npos || log.rfind("416|", 0) == 0;
  })) << log;
  std::string line;
  for (const std::string& l : kernel_testbed::lines_of(log))
    if (l.rfind("416|", 0) == 0) line = l;
  // id|status|URL|save path|write time
  EXPECT_EQ(line.rfind("416|5|" + url + "|" + dir + "|", 0), 0u) << line;

  // Silence: a second of kernel time brings no reply, and nothing was made.
  EXPECT_FALSE(reply_within(UI_RESP_ADD_VIRTUAL_TASK, 1000));
  EXPECT_TRUE(pending().empty());
  auto list = request(UI_MANAGE_TASK, 42);
  list.mutable_m_manage_task()->set_manage_code(0);
  list.mutable_m_manage_task()->set_value(0);
  list.mutable_m_manage_task()->set_cur_tick(0);
  for (int ask = 0; ask < 100; ++ask) {
    send(list);
    auto reply = await_reply(UI_RESP_ENUM_TASK);
    ASSERT_TRUE(reply);
    if (reply->msg.m_enum_task_resp().task_num() == -1) continue; // still loading
    EXPECT_EQ(reply->msg.m_enum_task_resp().task_num(), 0);
    break;
  }
  EXPECT_EQ(sink_records(testbed(), "dt=urlerr&").size(), 1u);
}

} // namespace url_error_integration_test
} // namespace kernel_tasks
