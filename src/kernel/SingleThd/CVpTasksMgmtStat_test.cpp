// The dispatcher's task counts, their publication, the task_stat reports at
// a recording sink, and the advertisement caps with their recovery on the
// manual clock.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "VM/UI_Kernel_MSG.pb.h"
#include "VM/VmCommands.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmLSetGlobelProto.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpAdRateLimit.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/SingleThd/VmGridTestSupport_test.h"
#include "kernel/VmKernelVersion.h"
#include "foundation/VmClock.h"
#include "foundation/VmHome.h"
#include "plugin/Dump/CVmConditionDump.h"
#include "plugin/Dump/CVmLogManager.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDumpTestSupport.h"

namespace tasks_mgmt_stat_test {

uint64_t g_container_tasks = 0;
uint64_t container_tasks() { return g_container_tasks; }

class TaskStatistics : public ::testing::Test {
protected:
  void SetUp() override {
    global_info_reset();
    global_info().set_speed_limit_type(0);
    g_container_tasks = 0;
    m_mgmt.set_ondemand_task_counter(&container_tasks);
  }
  void TearDown() override { global_info_reset(); }

  struct Task {
    std::unique_ptr<FakeGrid> grid;
    std::unique_ptr<CVmPeersPool> pool;
    std::vector<std::shared_ptr<FakePeer>> peers;
  };
  // A registered task: state, progress, play status, tracker figures (peer
  // count, seed count; none when both are -1) and connected peers.
  Task& add(uint8_t id, int32_t state, uint32_t progress, int32_t play, int32_t pn, int32_t sn, int connected) {
    Task task;
    task.grid = std::make_unique<FakeGrid>(id, 2);
    task.grid->task_state = state;
    task.grid->progress = progress;
    task.grid->play_status = play;
    task.pool = std::make_unique<CVmPeersPool>(*task.grid, &m_mgmt);
    if (pn >= 0) task.pool->set_rate_hint(pn, sn);
    for (int i = 0; i < connected; ++i) {
      task.peers.push_back(std::make_shared<FakePeer>());
      task.pool->append_peer(task.peers.back());
    }
    m_tasks.push_back(std::move(task));
    return m_tasks.back();
  }

  ScopedTempHome m_home;
  VM::ManualClock m_clock{VM::ManualClock::Mode::kAutoAdvance, 5000};
  VM::ScopedClock m_scoped{m_clock};
  RecordingReports m_reports;
  CVpTasksMgmt m_mgmt;
  std::deque<Task> m_tasks;
};

TEST_F(TaskStatistics, CountsByActivityAndPublishes) {
  add(1, 1281, 1000, 1, 40, 10, 2); // finished and playing: seeding
  add(2, 1281, 500, 1, 30, 5, 1);   // playing
  add(3, 1281, 0, 0, -1, -1, 3);    // downloading, no tracker answer yet
  add(4, 1283, 0, 0, 90, 9, 4);     // paused: adds nothing but inactive
  add(5, 1282, 0, 0, 90, 9, 0);     // stopped
  g_container_tasks = 7;

  uint64_t seeds = 0, peers = 0, inactive = 0;
  m_mgmt.update_task_statistics(seeds, peers, inactive);
  EXPECT_EQ(15u, seeds);
  EXPECT_EQ(70u, peers);
  EXPECT_EQ(2u + (7u - 5u), inactive);
  const CVpGlobalInfo& info = global_info();
  EXPECT_EQ(6u, info.total_peers());
  EXPECT_EQ(5u, info.peer_pools());
  EXPECT_EQ(3u, info.active_tasks());
  EXPECT_EQ(1u, info.downloading_tasks());
  EXPECT_EQ(1u, info.playing_tasks());
  EXPECT_EQ(1u, info.seeding_tasks());
}

// The published peer total is the count's alone (running tasks' peers), kept
// between counts: the passes in between do not replace it with a sum over
// every pool, paused and stopped ones too.
TEST_F(TaskStatistics, NetworkPassesKeepTheCountedPeerTotal) {
  add(1, 1281, 500, 0, -1, -1, 2);
  Task& paused = add(2, 1283, 500, 0, -1, -1, 3);
  uint64_t seeds = 0, peers = 0, inactive = 0;
  m_mgmt.update_task_statistics(seeds, peers, inactive);
  ASSERT_EQ(2u, global_info().total_peers());
  paused.pool->append_peer(std::make_shared<FakePeer>());
  m_clock.advance(CVpTasksMgmt::kStartDelayMs);
  for (int pass = 0; pass < 3; ++pass) {
    m_mgmt.dispatch();
    EXPECT_EQ(2u, global_info().total_peers()) << "pass " << pass;
    EXPECT_EQ(2u, global_info().peer_pools());
  }
}

// A peer that notes whether the published counts were being replaced while
// the network pass asked it for its status.
class StatusWatchingPeer : public FakePeer {
public:
  std::vector<bool> updating;
  int32_t get_status(peer_kernel_info& record) override {
    updating.push_back(global_info().task_stat_updating());
    return FakePeer::get_status(record);
  }
};

TEST_F(TaskStatistics, PeakPeersAndTheUpdatingMarkAroundTheUploadInformationPass) {
  Task& busy = add(1, 1281, 500, 0, -1, -1, 4);
  uint64_t seeds = 0, peers = 0, inactive = 0;
  m_mgmt.update_task_statistics(seeds, peers, inactive);
  EXPECT_EQ(4u, global_info().peak_peer_count());
  busy.pool->close_all_peers();
  m_mgmt.update_task_statistics(seeds, peers, inactive);
  EXPECT_EQ(0u, global_info().total_peers());
  EXPECT_EQ(4u, global_info().peak_peer_count()) << "the peak keeps the highest count";

  auto watcher = std::make_shared<StatusWatchingPeer>();
  busy.pool->append_peer(watcher);
  m_clock.advance(CVpTasksMgmt::kStartDelayMs);
  m_mgmt.dispatch();
  m_clock.advance(11000);
  m_mgmt.dispatch(); // the upload-information cycle runs: its pass sees the mark
  m_clock.advance(1000);
  m_mgmt.dispatch();
  ASSERT_GE(watcher->updating.size(), 2u);
  EXPECT_TRUE(watcher->updating[watcher->updating.size() - 2]);
  EXPECT_FALSE(watcher->updating.back());
  EXPECT_FALSE(global_info().task_stat_updating());
}

TEST_F(TaskStatistics, ReportsEvery180SecondsEvenWithoutPools) {
  global_info().set_ui_version("5.1.2");
  g_container_tasks = 3;
  m_clock.advance(CVpTasksMgmt::kStartDelayMs);
  m_mgmt.dispatch();
  EXPECT_TRUE(m_reports.lines.empty());
  m_clock.advance(181000);
  m_mgmt.dispatch();
  ASSERT_EQ(1u, m_reports.records.size());
  ASSERT_EQ(1u, m_reports.lines.size());
  const std::string& record = m_reports.records[0];
  EXPECT_EQ(0u, record.find("dt=task_stat&btd=0&btp=0&btsd=0&btst=0&ftd=0&ftp=0&ftsd=0&ftst=3&dr=0&ur=0&mdt="))
      << record;
  const std::string& line = m_reports.lines[0];
  EXPECT_EQ(0u, line.find("/PC/task_stat?rprotocol=1*_*pvs=2*_*tdown=0*_*tplay=0*_*drate=0*_*urate=0*_*dev="))
      << line;
  EXPECT_NE(std::string::npos, line.find(std::string("*_*ver=") + kernel_version() + "*_*uver=5.1.2*_*mac="));
  EXPECT_EQ(std::string::npos, line.find('&'));
}

TEST_F(TaskStatistics, AdCapsHoldWhileRequestedAndComeBack) {
  CVpGlobalInfo& info = global_info();
  info.apply_download_limit(0, CVpGlobalInfo::Keep::kOff); // unlimited
  const uint32_t unlimited = info.download_rate_limit();
  info.set_global_max_uprate(200000, CVpGlobalInfo::Keep::kOn);
  global_info().set_speed_limit_type(4);
  m_clock.advance(CVpTasksMgmt::kStartDelayMs);

  m_mgmt.limit_for_ad();
  EXPECT_EQ(10240u, info.available_max_uprate());
  EXPECT_EQ(30720u, info.download_rate_limit());
  EXPECT_EQ(-1, global_info().get_speed_limit_type());
  // Requests every 2 s keep the caps.
  for (int i = 0; i < 3; ++i) {
    m_clock.advance(2000);
    m_mgmt.dispatch();
    m_mgmt.limit_for_ad();
    EXPECT_TRUE(m_mgmt.ad_limit_active());
  }
  m_clock.advance(5000);
  m_mgmt.dispatch(); // exactly 5 s: still held
  EXPECT_EQ(30720u, info.download_rate_limit());
  m_clock.advance(1);
  m_mgmt.dispatch();
  EXPECT_FALSE(m_mgmt.ad_limit_active());
  EXPECT_EQ(200000u, info.available_max_uprate());
  EXPECT_EQ(unlimited, info.download_rate_limit());
  EXPECT_EQ(4, global_info().get_speed_limit_type());
  EXPECT_EQ(-1, m_mgmt.ad_limit().saved_download());
}

TEST_F(TaskStatistics, AdCapsLeaveLowerAndChangedLimits) {
  struct Case {
    uint32_t before;       // download limit before the ad
    uint32_t during;       // set by the application during the ad (0: none)
    uint32_t after;        // expected after recovery
    int32_t type_after;    // the speed-limit type comes back only with the capped limit
  };
  for (const Case& c : {Case{20480, 0, 20480, 2}, Case{100000, 0, 100000, 2}, Case{100000, 50000, 50000, -1}}) {
    CVpTasksMgmt mgmt;
    CVpGlobalInfo& info = global_info();
    info.apply_download_limit(c.before, CVpGlobalInfo::Keep::kOn);
    global_info().set_speed_limit_type(2);
    mgmt.limit_for_ad();
    EXPECT_EQ(std::min<uint32_t>(c.before, 30720), info.download_rate_limit());
    if (c.during != 0) info.apply_download_limit(c.during, CVpGlobalInfo::Keep::kOn);
    m_clock.advance(5001);
    mgmt.check_ad_recovery();
    EXPECT_EQ(c.after, info.download_rate_limit()) << c.before;
    EXPECT_EQ(c.type_after, global_info().get_speed_limit_type()) << c.before;
  }
}

TEST_F(TaskStatistics, ContainerLowersAndRestoresWithItsOwnPlaces) {
  set_global_rate_limit(&m_mgmt);
  global_info().apply_download_limit(80000, CVpGlobalInfo::Keep::kOn);
  global_info().set_speed_limit_type(5);
  int32_t saved = 0;
  int32_t type = 9;
  decrease_download_rate_for_ad(12000, saved, type);
  EXPECT_EQ(80000, saved);
  EXPECT_EQ(5, type);
  EXPECT_EQ(9, global_info().get_speed_limit_type());
  EXPECT_EQ(12000u, global_info().download_rate_limit());
  restore_download_rate(saved, type);
  EXPECT_EQ(80000u, global_info().download_rate_limit());
  EXPECT_EQ(5, global_info().get_speed_limit_type());
  // The dispatcher's own record is untouched.
  EXPECT_EQ(-1, m_mgmt.ad_limit().saved_download());
  set_global_rate_limit(nullptr);
}

// The '|'-separated field `index` of every log line with this id (field 0
// is the id itself).
std::vector<std::string> log_fields(int id, size_t index) {
  std::vector<std::string> out;
  const std::string prefix = std::to_string(id) + "|";
  for (const std::string& line : vmtest::read_lines(kernel_home_dir_narrow() + "/VelmorinService.log")) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', from)) {
      fields.push_back(line.substr(from, bar - from));
      from = bar + 1;
    }
    fields.push_back(line.substr(from));
    out.push_back(index < fields.size() ? fields[index] : "?");
  }
  return out;
}

// The speed-limit type the application sets with its rate limit is the one
// every line prints, and the advertisement cap saves, replaces (-1) and
// restores that same value: the task_stat log (708), the network pass's log
// (413) and its "exec net io" dump all read it before, during and after an
// ad. With two stores, 708 printed 0 whatever the application set and the
// other two never showed the ad's -1.
TEST_F(TaskStatistics, TheApplicationsSpeedLimitTypeIsTheOneEveryLineAndTheAdCapRead) {
  config_set_int(240, 7);
  config_set_int(CVmConditionDump::kFirstItem + 7, 1);
  ASSERT_EQ(0, CVmLogManager::instance().start(CVmLogManager::ThreadMode::kManual));
  ASSERT_EQ(0, CVmConditionDump::instance().start(CVmConditionDump::ThreadMode::kManual));

  PBSocketInterface::UI_MSG msg;
  msg.set_command(UI_SET_GLOBE_PARAM);
  msg.mutable_m_set_globe_param()->set_globe_param(0);
  msg.mutable_m_set_globe_param()->set_value(100000);
  msg.mutable_m_set_globe_param()->set_limit_speed_type(3);
  std::string request = msg.SerializeAsString();
  std::string reply;
  ASSERT_EQ(0, CVmLSetGlobelProto().process(request, reply, 0, static_cast<int32_t>(request.size())));
  ASSERT_EQ(100000u, global_info().download_rate_limit());

  Task& busy = add(1, 1281, 500, 0, -1, -1, 3);
  busy.grid->download_speed = 4096; // three peers and a rate: the pass logs
  const auto lines = [&] {
    m_clock.advance(2000);
    m_mgmt.report_task_statistics();
    busy.pool->net_pass();
  };
  lines();
  EXPECT_EQ(3, global_info().get_speed_limit_type());
  m_mgmt.limit_for_ad();
  lines();
  EXPECT_EQ(-1, global_info().get_speed_limit_type());
  m_clock.advance(5001);
  m_mgmt.check_ad_recovery();
  lines();

  CVmLogManager::instance().runnable()->run_pass();
  CVmConditionDump::instance().run_pass();
  const std::vector<std::string> expected{"3", "-1", "3"};
  EXPECT_EQ(expected, log_fields(708, 13));
  EXPECT_EQ(expected, log_fields(413, 10));
  std::vector<std::string> dumped;
  for (const std::string& line :
       vmtest::read_lines(kernel_home_dir_narrow() + "/" + CVmConditionDump::kFileName)) {
    const size_t at = line.find("exec net io|");
    const size_t type = line.find("|limit_type=");
    if (at == std::string::npos || type == std::string::npos) continue;
    const size_t from = type + 12;
    dumped.push_back(line.substr(from, line.find('|', from) - from));
  }
  EXPECT_EQ(expected, dumped);
  CVmLogManager::destroy_instance();
  CVmConditionDump::destroy_instance();
  config_set_int(CVmConditionDump::kFirstItem + 7, 0);
  config_set_int(240, 3);
}

} // namespace tasks_mgmt_stat_test
