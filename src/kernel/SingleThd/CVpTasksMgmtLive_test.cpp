// A live channel's whole life as the UI drives it (add, stop, start,
// remove through the UI analysis, over the real task container, live task,
// net grid and piece storage), watched from the kernel's task dispatcher:
// the kernel is in live mode exactly while the channel runs, and an
// on-demand download held by live mode runs again as soon as the channel
// stops. The dispatcher runs its own passes on the manual clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "VM/VmCommands.h"
#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "kernel/Task/CVmAnalyzeUIMessage.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "foundation/VmClock.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/ScopedTempHome.h"

namespace tasks_mgmt_live_test {

const std::wstring kChannel = L"1a7e0c4a5e00000000000000000000000000c0de";

// An on-demand download that keeps the state its pool tells it.
class Download : public FakeNetTask {
public:
  Download() : FakeNetTask(2, 100, 0x5A) {}
  int32_t get_state() override { return state; }
  int32_t set_state(int32_t s) override {
    state = s;
    return 0;
  }
  int32_t state = CVmPeersPool::kStateStarted;
};

class LiveChannelMode : public ::testing::Test {
protected:
  void SetUp() override {
    global_info_reset();
    global_info().set_max_download_tasks(2);
    set_global_rate_limit(&m_mgmt);
    CVmNetGrid::install();
    std::filesystem::create_directories(std::filesystem::path(std::getenv("HOME")) / "Documents");
    container().reset_for_tests();
    CVmMessagePump::destroy_instance();
    CVmMessagePump::instance()->init_queues();
    m_ui.register_handlers();

    m_download_grid = std::make_unique<CVmNetGrid>(&m_download, &m_mgmt);
    CVmPeersPool& pool = m_download_grid->peers_pool();
    pool.set_pool_state(CVmPeersPool::kStateStarted, false);
    pool.set_rate_hint(10, 0);
    CVpPriKey key;
    key.app = 1; // downloading
    pool.set_task_pri(key);
  }
  void TearDown() override {
    container().reset_for_tests();
    m_download_grid.reset();
    file_system_destroy_all();
    CVmMessagePump::destroy_instance();
    CVmNetGrid::uninstall();
    set_global_rate_limit(nullptr);
    global_info_reset();
  }
  static CVmTaskContainer& container() { return CVmTaskContainer::instance(); }

  template <class T> int32_t send(int32_t id, std::unique_ptr<T> record) {
    return m_ui.dispatch(id, message::to_data(record.release()));
  }
  int32_t manage(int32_t code) {
    auto r = std::make_unique<message::manage_task_param>();
    r->code = code;
    r->hash = peer_from_hex(wstring_to_string(kChannel));
    return send(UI_MANAGE_TASK, std::move(r));
  }
  // A dispatcher pass once the start delay is over (the first one re-ranks
  // when asked to, which applies the mode to every registered task).
  void pass() {
    m_clock.advance(CVpTasksMgmt::kStartDelayMs);
    m_mgmt.dispatch();
  }
  int32_t download_state() { return m_download_grid->peers_pool().get_pool_state(); }

  ScopedTempHome m_home;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  CVpTasksMgmt m_mgmt;
  CVmAnalyzeUIMessage m_ui;
  Download m_download;
  std::unique_ptr<CVmNetGrid> m_download_grid;
};

TEST_F(LiveChannelMode, TheKernelIsInLiveModeExactlyWhileTheChannelRuns) {
  pass();
  ASSERT_EQ(m_mgmt.mode(), CVpTasksMgmt::kModeOnDemand);
  ASSERT_EQ(download_state(), CVmPeersPool::kStateStarted);

  auto add = std::make_unique<message::live_task>();
  add->url = L"vmp://" + kChannel + L"|vt=2|mn=news";
  const std::string dir = std::string(std::getenv("HOME")) + "/live/";
  add->save_path = string_to_wstring(dir);
  ASSERT_EQ(send(UI_ADD_LIVE_TASK, std::move(add)), 0);
  ITaskForApp* channel = container().find_task(peer_from_hex(wstring_to_string(kChannel)));
  ASSERT_NE(channel, nullptr);
  ASSERT_NE(dynamic_cast<CVmNetGrid*>(channel->get_peers()), nullptr);

  struct Step {
    const char* what;
    int32_t code; // manage_task code
    int32_t mode;
    int32_t download;
  };
  const Step steps[] = {
      {"added and started", -1, CVpTasksMgmt::kModeLive, CVmPeersPool::kStatePaused},
      {"stopped", 2, CVpTasksMgmt::kModeOnDemand, CVmPeersPool::kStateStarted},
      {"started again", 1, CVpTasksMgmt::kModeLive, CVmPeersPool::kStatePaused},
      {"stopped again", 2, CVpTasksMgmt::kModeOnDemand, CVmPeersPool::kStateStarted},
      {"started once more", 1, CVpTasksMgmt::kModeLive, CVmPeersPool::kStatePaused},
      {"removed while running", 4, CVpTasksMgmt::kModeOnDemand, CVmPeersPool::kStateStarted},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.code >= 0) {
      ASSERT_EQ(manage(s.code), 0);
    }
    EXPECT_EQ(m_mgmt.mode(), s.mode);
    pass();
    EXPECT_EQ(download_state(), s.download);
    EXPECT_EQ(m_download.state, s.download);
  }
  EXPECT_EQ(container().find_task(peer_from_hex(wstring_to_string(kChannel))), nullptr);
  EXPECT_EQ(m_mgmt.pools().size(), 1u);
}

} // namespace tasks_mgmt_live_test
