// Task reports on the kernel's own road to vmtestbed's statistics sink: a UI
// request posted to the real message pump, handled by the UI analysis over
// the real task container, reaches the collector through the UDP reporter.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/SingleThd/VmTaskManagement.h"
#include "kernel/Task/CVmAnalyzePlayerMessage.h"
#include "kernel/Task/CVmAnalyzeUIMessage.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "foundation/VmSettings.h"
#include "kernel/common/VmTempDir_test.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/tracker/CReportPolicy.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmConfigItems.h"
#include "testbed/support/VmTestbed.h"

namespace {

const std::wstring kHex = L"00112233445566778899AABBCCDDEEFF00112233";

class TaskReportsAtSink : public ::testing::Test {
protected:
  void SetUp() override {
    m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", m_dir.path().c_str(), 1);
    std::filesystem::create_directories(m_dir.file("Documents"));
    VM::settings_reset();
    ASSERT_TRUE(VM::settings_load_file(m_tb.settings_path().string()));
    config_set_int(config_item::kEnableQualityCollecting, 1);
    // Each case stands for a process of its own: no report session yet (a
    // released reporter leaves its session as it was).
    report_session_reset();
    reporter_create(2, "0123456789ABCDEF0123456789ABCDEF01234567", L"2.8.8.124", L"", "0A1B2C3D4E5F");
    CVmMessagePump::destroy_instance();
    CVmMessagePump* pump = CVmMessagePump::instance();
    pump->set_ui_analysis(std::make_unique<CVmAnalyzeUIMessage>());
    pump->set_player_analysis(std::make_unique<CVmAnalyzePlayerMessage>());
    pump->init_queues();
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    start_task_management();
  }
  void TearDown() override {
    reporter_release();
    CVmTaskContainer::instance().reset_for_tests();
    file_system_destroy_all();
    CVmMessagePump::destroy_instance();
    VM::settings_reset();
    ::setenv("HOME", m_old_home.c_str(), 1);
  }

  VM::VmTestbed m_tb;
  VM::test::TempDir m_dir;
  std::string m_old_home;
};

TEST_F(TaskReportsAtSink, TaskUrlWithoutSizeGivesUrlErrorLineAtTheSink) {
  auto r = std::make_unique<message::virtual_task>();
  r->url = L"vmp://" + kHex + L"|vt=0|m=M1|crt=0|torrent=null.vmp|mn=movie";
  r->save_path = string_to_wstring(m_dir.file("media")) + L"/";
  ASSERT_EQ(post_record(CVmMessagePump::kUIRequests, UI_ADD_VIRTUAL_TASK, std::move(r)), 0);
  CVmMessagePump::instance()->run();
  EXPECT_EQ(CVmMessagePump::instance()->queue_size(CVmMessagePump::kUIResults), 0u);

  const auto lines = m_tb.wait_received("stats", "\tudp\tdt=urlerr&");
  ASSERT_EQ(lines.size(), 1u) << m_tb.read_received("stats");
  const std::string expected = "\tudp\tdt=urlerr&type=0&hash=" + wstring_to_string(kHex) +
                               "&content=&pvs=2&sid=0&pgid=";
  EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("&mac=0A1B2C3D4E5F&vv=2.8.8.124"), std::string::npos) << lines[0];
}

} // namespace
