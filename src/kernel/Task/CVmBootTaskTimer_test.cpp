#include "kernel/Task/CVmBootTaskTimer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "VM/VmCommands.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/Task/CVmAnalyzeUIMessage.h"
#include "kernel/Task/CVmBootTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskKindsTestSupport_test.h"
#include "kernel/Task/VmTaskTestSupport_test.h"
#include "foundation/VmClock.h"
#include "foundation/VmUtf.h"

namespace boot_task_timer_test {

namespace fs = std::filesystem;

std::wstring hex_of(int n) {
  char buf[41];
  std::snprintf(buf, sizeof buf, "%040d", n);
  return string_to_wstring(buf);
}

// A boot request for a media item the kernel has no task for.
std::unique_ptr<message::boot_task> boot_for(int n) {
  auto r = std::make_unique<message::boot_task>();
  r->down_load_param = 0;
  r->boot_task_param =
      L"vmp://" + hex_of(n) + L"|vt=0|m=M" + std::to_wstring(n) + L"|sz=1000000|torrent=null.vmp|mn=movie";
  return r;
}

// The boot requests go the application's way: queue 0 of the real pump,
// handled by the UI analysis over the real container. The boot task's grid
// is a recorder that never calls its timer, as the idle grid of a boot whose
// files never come.
class BootTaskTimer : public ::testing::Test {
protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("vm_task_boot_timer_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root / "Documents");
    m_old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", m_root.c_str(), 1);
    fake_fs::reset();
    set_peers_factory([](ITaskForNet&) { return std::make_unique<RecordingGrid>(); });
    CVmTaskContainer::instance().reset_for_tests();
    CVmMessagePump::destroy_instance();
    CVmMessagePump::instance()->set_ui_analysis(std::make_unique<CVmAnalyzeUIMessage>());
    CVmMessagePump::instance()->init_queues();
  }
  void TearDown() override {
    CVmTaskContainer::instance().reset_for_tests();
    CVmMessagePump::destroy_instance();
    set_peers_factory({});
    ::setenv("HOME", m_old_home.c_str(), 1);
    fs::remove_all(m_root);
  }
  void request(std::unique_ptr<message::boot_task> r) {
    ASSERT_EQ(post_record(CVmMessagePump::kUIRequests, UI_BOOT_TASK, std::move(r)), 0);
    CVmMessagePump::instance()->run();
  }
  // One pool pass: the timer, then the pump (which takes the end message).
  void pass() {
    EXPECT_EQ(CVmBootTaskTimer::instance().run(), 0);
    CVmMessagePump::instance()->run();
  }
  // The boot answers (529) waiting for the application.
  std::vector<std::unique_ptr<message::message_param>> answers() {
    std::vector<std::unique_ptr<message::message_param>> out;
    CVmMessagePump::Message m{0, nullptr};
    while (take_from_message_pump(CVmMessagePump::kUIResults, m) == 0) {
      EXPECT_EQ(m.first, CVmBootTask::kAnswerId);
      out.emplace_back(message::record_cast<message::message_param>(m.second));
    }
    return out;
  }

  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::ScopedClock m_scoped{m_clock};
  fs::path m_root;
  std::string m_old_home;
};

TEST_F(BootTaskTimer, AStuckBootTimesOutOnThePoolAndTheNextBootRuns) {
  auto& container = CVmTaskContainer::instance();
  request(boot_for(1));
  ASSERT_NE(container.boot_task(), nullptr);

  m_clock.advance(CVmBootTask::kTimeoutMs - 1);
  pass();
  EXPECT_TRUE(answers().empty());
  // While it runs, another boot is refused and gets no answer.
  request(boot_for(2));
  EXPECT_EQ(container.boot_task()->get_hash().to_hex(), wstring_to_string(hex_of(1)));

  m_clock.advance(1);
  pass();
  auto first = answers();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]->value, -1);
  EXPECT_EQ(first[0]->hash.to_hex(), wstring_to_string(hex_of(1)));
  EXPECT_EQ(container.boot_task(), nullptr); // the end message let it go
  pass();
  EXPECT_TRUE(answers().empty()); // answered once

  // A later boot is taken and ends the same way.
  request(boot_for(3));
  ASSERT_NE(container.boot_task(), nullptr);
  m_clock.advance(CVmBootTask::kTimeoutMs);
  pass();
  auto second = answers();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->value, -1);
  EXPECT_EQ(second[0]->hash.to_hex(), wstring_to_string(hex_of(3)));
  EXPECT_EQ(container.boot_task(), nullptr);
}

TEST_F(BootTaskTimer, WithoutABootTaskAPassDoesNothing) {
  pass();
  EXPECT_TRUE(answers().empty());
  EXPECT_EQ(CVmTaskContainer::instance().boot_task(), nullptr);
}

} // namespace boot_task_timer_test
