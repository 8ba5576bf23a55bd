// kernel_start, kernel_restart and kernel_stop in the test process, with the
// kernel clock replaced by a manual one and $HOME pointed at a temporary
// directory. A kernel starts once per process, so every case needs a process
// of its own: ctest runs each case separately; a case that finds the kernel
// already started by an earlier case of the same run skips itself.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/CVmThreadPool.h"
#include "kernel/CVmWorkThreadContainer.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmSocketIO.h"
#include "kernel/LocalIO/CVmWebServerIO.h"
#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/Peer/CVmListeners.h"
#include "kernel/Peer/CVpConnectors.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Peer/VmNatSessionSink.h"
#include "kernel/SingleThd/CVmTasksManage.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/ILivePeers.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/CVmAnalyzePlayerMessage.h"
#include "kernel/Task/CVmAnalyzeUIMessage.h"
#include "kernel/Task/VmTaskReports.h"
#include "kernel/Task/VmTaskUrl.h"
#include "kernel/Task/CVmBootTaskTimer.h"
#include "kernel/VmKernelFlags.h"
#include "kernel/VmWorkItemMessage.h"
#include "foundation/VmClock.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"
#include "foundation/VmUniqueFd.h"
#include "kernel/nat/nat_sessions.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/session/CVmTrackerVisitorsProxy.h"
#include "kernel/session/cvm_lsv_thread.h"
#include "kernel/session/VmTrackerProxyServices.h"
#include "kernel/source/CVmHttpLiveMSPeer.h"
#include "kernel/source/CVmHttpPeer.h"
#include "kernel/source/CVmHttpSmallVideoMSPeer.h"
#include "kernel/source/CVmTunerVisitorImpl.h"
#include "kernel/start/VmKernel.h"
#include "kernel/udpt/VmUpdtObserver.h"
#include "plugin/Dump/VmConfig.h"

namespace {

constexpr int kItemRunningCount = 164;
constexpr int kItemGlobalPeerId = 242;
constexpr int kItemMac = 249;
constexpr int kItemSandboxName = 250;
constexpr int kItemPlatformName = 252;
constexpr int kItemUiVersion = 253;

const std::regex kStartLine("VelmorinService Start time_used = [0-9]+");

bool g_kernel_used = false; // set by the first case of this process

CVmStartRecord make_record(const uint8_t (&mac)[6], const char* version, const char* bundle) {
  CVmStartRecord record;
  std::memset(&record, 0, sizeof(record));
  std::memcpy(record.mac, mac, 6);
  std::strncpy(record.ui_version, version, sizeof(record.ui_version) - 1);
  record.client_type = 198;
  record.local_ip = inet_addr("192.168.1.20");
  std::strncpy(record.bundle_name, bundle, sizeof(record.bundle_name) - 1);
  return record;
}

constexpr uint8_t kMac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

int count_start_lines(const std::string& out) {
  return static_cast<int>(std::distance(std::sregex_iterator(out.begin(), out.end(), kStartLine),
                                        std::sregex_iterator()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class KernelStartTest : public testing::Test {
protected:
  void SetUp() override {
    if (g_kernel_used) GTEST_SKIP() << "the kernel starts once per process; run this case alone";
    g_kernel_used = true;

    std::string pattern = (std::filesystem::temp_directory_path() / "vmstart.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_home = pattern;
    ::setenv("HOME", m_home.c_str(), 1);
    // The update download must fail at once instead of leaving the machine.
    VM::settings_set("update_host", "127.0.0.1:1");
    // Nor may a host name of the default settings: a system lookup still in
    // flight when the process ends holds the C library's resolver buffers,
    // which LeakSanitizer then reports as lost.
    resolver_set_lookup([](const std::string&) { return std::vector<uint32_t>{}; });

    // Kernel threads sleep on this clock until the process ends.
    m_clock = new VM::ManualClock(VM::ManualClock::Mode::kBlocking);
    VM::set_clock(m_clock);
  }

  void TearDown() override {
    std::error_code ec;
    if (!m_home.empty()) std::filesystem::remove_all(m_home, ec);
  }

  std::filesystem::path documents() const { return m_home / "Documents"; }

  enum class Loaded { kWait, kDoNotWait };
  // Starts the kernel and returns what it printed.
  std::string start(const CVmStartRecord& record, int32_t expected = 0, Loaded loaded = Loaded::kWait) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(kernel_start(&record), expected);
    std::string out = testing::internal::GetCapturedStdout();
    // Stored tasks load on a work thread, which then puts task management on
    // the pool: wait for it so the pool lists below are settled.
    if (expected == 0 && loaded == Loaded::kWait) {
      EXPECT_TRUE(advance_until([] { return tasks_loaded(); }));
    }
    return out;
  }

  // Runs a call that may wait for the pool thread (which sleeps on the manual
  // clock) while moving the clock on until the call has returned.
  template <class F> auto while_clock_runs(F&& f) {
    auto done = std::async(std::launch::async, std::forward<F>(f));
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      m_clock->advance(10);
    }
    return done.get();
  }

  // Moves the clock on in 100 ms steps until `cond` holds; false when it does
  // not within a generous real-time bound (a hung kernel thread).
  bool advance_until(const std::function<bool()>& cond) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      m_clock->advance(100);
      std::this_thread::yield();
    }
    return true;
  }

  // The profile as saved by the configuration store at its 15-second save,
  // once it holds `line`.
  std::string saved_profile_with(const std::string& line) {
    std::string text;
    advance_until([&] {
      text = read_file(documents() / "velmorin.ini");
      return has_line(text, line);
    });
    return text;
  }

  std::vector<CVmThreadResource*> main_list() {
    return while_clock_runs([] { return CVmThreadPool::instance().main_list(); });
  }
  std::vector<CVmThreadResource*> priority_list() {
    return while_clock_runs([] { return CVmThreadPool::instance().priority_list(); });
  }

  std::filesystem::path m_home;
  VM::ManualClock* m_clock = nullptr;
};

TEST_F(KernelStartTest, FirstStartPrintsOnceAndRecordsIdentity) {
  const std::string out = start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));
  EXPECT_EQ(count_start_lines(out), 1) << out;
  EXPECT_TRUE(std::filesystem::is_directory(documents()));

  CVpGlobalInfo& info = global_info();
  EXPECT_EQ(info.client_type(), 198u);
  EXPECT_EQ(info.local_ip(), inet_addr("192.168.1.20"));
  EXPECT_EQ(info.ui_version(), "5.2.0");
  EXPECT_EQ(info.platform_name(), "ipad");

  EXPECT_EQ(config_get_wstring(kItemPlatformName), L"ipad");
  EXPECT_EQ(config_get_wstring(kItemSandboxName), L"com.velmorin.ipad");
  EXPECT_EQ(config_get_wstring(kItemMac), L"0A1B2C3D4E5F");
  EXPECT_EQ(config_get_wstring(kItemUiVersion), L"5.2.0");
  EXPECT_EQ(config_get_int(kItemRunningCount, 0), 1);
  const std::wstring peer_id = config_get_wstring(kItemGlobalPeerId);
  EXPECT_TRUE(std::regex_match(peer_id, std::wregex(L"[0-9A-F]{40}"))) << peer_id.size();
  EXPECT_EQ(peer_id, info.local_peer_id().to_hex_wide());

  const std::string profile = saved_profile_with("velmorin_running_count=1");
  EXPECT_TRUE(has_line(profile, "velmorin_running_count=1")) << profile;
  EXPECT_TRUE(has_line(profile, "record_platform_name=ipad")) << profile;
  EXPECT_TRUE(has_line(profile, "record_ios_sandbox_name=com.velmorin.ipad")) << profile;
  EXPECT_TRUE(has_line(profile, "record_mac_address=0A1B2C3D4E5F")) << profile;
  EXPECT_TRUE(has_line(profile, "global_peer_id=" + info.local_peer_id().to_hex())) << profile;
}

TEST_F(KernelStartTest, SharedUdpPortIsBoundAndRecordedWithItsObservers) {
  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));
  CVpGlobalInfo& info = global_info();
  const uint16_t port = info.udp_port();
  ASSERT_NE(port, 0);
  // The listen port (6699 unless taken), or the next free one tried.
  EXPECT_GE(port, info.listen_port());
  uint32_t address = 0;
  uint16_t held = 0;
  CVmNetworkStatusIndicator::instance()->get_local_address(address, held);
  EXPECT_EQ(ntohs(held), port);
  // The start record's address is not on this host: the port is served on
  // every address, so nobody else can take it.
  VM::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  EXPECT_NE(::bind(probe.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  EXPECT_EQ(errno, EADDRINUSE);
  // Reliable UDP and NAT sessions are on the bus from the start.
  CVmSubject& subject = CVmNetworkStatusIndicator::instance()->subject();
  EXPECT_EQ(CVmUpdtObserver::instance()->subject(), &subject);
  EXPECT_EQ(VM::nat_sessions::instance()->subject(), &subject);

  // A restart reopens the port and records it again. It tries the same port
  // first, but kernels of parallel tests on this host take and free these
  // ports all the time, so which one it gets is not checked: only that the
  // one recorded is held. The restart takes the pool's lock, which a pass
  // holds through its pause on the manual clock: the clock must run meanwhile.
  EXPECT_EQ(while_clock_runs(kernel_restart), 0);
  const uint16_t reopened = info.udp_port();
  EXPECT_GE(reopened, info.listen_port());
  CVmNetworkStatusIndicator::instance()->get_local_address(address, held);
  EXPECT_EQ(ntohs(held), reopened);
  any.sin_port = htons(reopened);
  EXPECT_NE(::bind(probe.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
}

TEST_F(KernelStartTest, RunCountGrowsOnTheStoredProfile) {
  // What an earlier run of the kernel left behind.
  std::filesystem::create_directories(documents());
  std::ofstream(documents() / "velmorin.ini") << "[participation]\nvelmorin_running_count=41\n";

  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));
  EXPECT_EQ(config_get_int(kItemRunningCount, 0), 42);
  const std::string profile = saved_profile_with("velmorin_running_count=42");
  EXPECT_TRUE(has_line(profile, "velmorin_running_count=42")) << profile;
}

TEST_F(KernelStartTest, TextsThatFillTheirFieldsAreCutAtTheirWidths) {
  CVmStartRecord record = make_record(kMac, "", "");
  std::memset(record.ui_version, 'v', sizeof(record.ui_version));
  std::memset(record.bundle_name, 'b', sizeof(record.bundle_name));
  start(record);
  EXPECT_EQ(global_info().ui_version(), std::string(32, 'v'));
  EXPECT_EQ(config_get_wstring(kItemUiVersion), std::wstring(32, L'v'));
  EXPECT_EQ(config_get_wstring(kItemSandboxName), std::wstring(64, L'b'));
}

TEST_F(KernelStartTest, SecondStartReturnsMinusOneAndChangesNothing) {
  EXPECT_EQ(kernel_start(nullptr), -1); // refused without using up the start
  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));
  CVpGlobalInfo* const info = &global_info();
  const auto main_before = main_list();
  const auto priority_before = priority_list();

  const uint8_t other_mac[6] = {1, 2, 3, 4, 5, 6};
  const std::string out = start(make_record(other_mac, "9.9.9", "com.other.app"), -1);
  EXPECT_EQ(count_start_lines(out), 0) << out;
  EXPECT_EQ(&global_info(), info);
  EXPECT_EQ(main_list(), main_before);
  EXPECT_EQ(priority_list(), priority_before);
  EXPECT_EQ(info->mac_address()[0], 0x0A);
  EXPECT_EQ(info->ui_version(), "5.2.0");
  EXPECT_EQ(config_get_wstring(kItemSandboxName), L"com.velmorin.ipad");
  EXPECT_EQ(config_get_int(kItemRunningCount, 0), 1);
}

TEST_F(KernelStartTest, PoolListsFollowTheStartOrderAndTheRestart) {
  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));
  CVmThreadResource* const ui = CVmSocketIO::get_instance();
  CVmThreadResource* const trackers = CVmTrackerVisitorsProxy::instance();
  CVmThreadResource* const web_io = CVmWebServerIO::instance();
  CVmThreadResource* const web = CVmWebServers::instance();
  CVmThreadResource* const nat = VM::nat_sessions::instance();
  CVmThreadResource* const pump = CVmMessagePump::instance();
  CVmThreadResource* const boot = &CVmBootTaskTimer::instance();
  ASSERT_NE(ui, nullptr);

  auto main = main_list();
  ASSERT_EQ(main.size(), 10u);
  EXPECT_EQ(std::vector<CVmThreadResource*>(main.begin(), main.begin() + 7),
            (std::vector<CVmThreadResource*>{ui, trackers, web_io, web, nat, pump, boot}));
  EXPECT_NE(dynamic_cast<CVmListeners*>(main[7]), nullptr);
  EXPECT_NE(dynamic_cast<CVpConnectors*>(main[8]), nullptr);
  EXPECT_NE(dynamic_cast<CVmTasksManage*>(main[9]), nullptr); // added once stored tasks are loaded
  EXPECT_EQ(priority_list(), (std::vector<CVmThreadResource*>{web_io, web}));
  // The pump answers through the task side, not through a stand-in.
  EXPECT_NE(dynamic_cast<CVmAnalyzeUIMessage*>(CVmMessagePump::instance()->ui_analysis()), nullptr);
  EXPECT_NE(dynamic_cast<CVmAnalyzePlayerMessage*>(CVmMessagePump::instance()->player_analysis()),
            nullptr);

  // The web server's listening socket comes back on the main list only, so
  // it runs once per pass instead of twice.
  EXPECT_EQ(while_clock_runs(kernel_restart), 0);
  CVmThreadResource* const new_web_io = CVmWebServerIO::instance();
  main = main_list();
  ASSERT_EQ(main.size(), 10u);
  EXPECT_EQ(std::vector<CVmThreadResource*>(main.begin(), main.begin() + 5),
            (std::vector<CVmThreadResource*>{trackers, web, nat, pump, boot}));
  EXPECT_NE(dynamic_cast<CVmTasksManage*>(main[7]), nullptr);
  EXPECT_EQ(main[8], new_web_io);
  EXPECT_EQ(main[9], CVmSocketIO::get_instance());
  EXPECT_EQ(priority_list(), (std::vector<CVmThreadResource*>{web}));
}

TEST_F(KernelStartTest, StopRunsOnceAndTheKernelStaysDown) {
  EXPECT_EQ(kernel_stop(), -1); // nothing to stop yet
  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));
  ASSERT_EQ(main_list().size(), 10u);

  EXPECT_EQ(while_clock_runs(kernel_stop), 0);
  EXPECT_TRUE(CVmThreadPool::instance().stopped());
  EXPECT_EQ(CVmSocketIO::get_instance(), nullptr);
  // Deleted services and the boot timer, the message pump last, have left the pool; NAT
  // sessions, listeners and connectors stay until the process ends.
  const auto main = main_list();
  ASSERT_EQ(main.size(), 3u);
  EXPECT_EQ(main[0], VM::nat_sessions::instance());
  EXPECT_NE(dynamic_cast<CVmListeners*>(main[1]), nullptr);
  EXPECT_NE(dynamic_cast<CVpConnectors*>(main[2]), nullptr);
  EXPECT_TRUE(priority_list().empty());

  EXPECT_EQ(kernel_stop(), -1);
  EXPECT_EQ(start(make_record(kMac, "5.2.0", "x"), -1).find("VelmorinService"), std::string::npos);
  EXPECT_EQ(kernel_restart(), 0);
  EXPECT_EQ(main_list().size(), 3u);
}

TEST_F(KernelStartTest, StartJoinsPeerMakersLocatorAndNatSessionsAndStopUnjoinsSessions) {
  EXPECT_FALSE(connector_nat_sessions_installed());
  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));

  // HTTP sources (5 and 6) and the two media-server modes come from the
  // factory; an out-of-range source still makes nothing.
  EXPECT_NE(std::dynamic_pointer_cast<CVmHttpPeer>(create_peer(0, 6)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<CVmHttpPeer>(create_peer(0, 5)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<CVmHttpLiveMSPeer>(create_peer(3, 0)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<CVmHttpSmallVideoMSPeer>(create_peer(8, 0)), nullptr);
  EXPECT_EQ(create_peer(0, 7), nullptr);

  // The tuner proxy reaches the process's media-server locator.
  iTunerVisitor* const locator = tracker_proxy_services().tuner_visitor();
  ASSERT_NE(locator, nullptr);
  EXPECT_EQ(locator, tuner_visitor_instance());

  // NAT-session connectors can start traversals until the stop.
  EXPECT_TRUE(connector_nat_sessions_installed());
  EXPECT_EQ(while_clock_runs(kernel_stop), 0);
  EXPECT_FALSE(connector_nat_sessions_installed());
}

TEST_F(KernelStartTest, StoredTasksLoadOnAWorkThreadThatReportsToThePump) {
  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));
  // The notice is message 3 on queue 4; once the pump's handler exists it
  // takes the notice itself and removes the finished thread.
  CVmMessagePump::Message notice{0, nullptr};
  const bool reported = advance_until([&] {
    return tasks_loaded() && (take_from_message_pump(4, notice) == 0 ||
                              CVmWorkThreadContainer::instance().size() == 0);
  });
  ASSERT_TRUE(reported);
  if (notice.second != nullptr) {
    auto* record = static_cast<message::workitem*>(notice.second);
    EXPECT_EQ(notice.first, 3);
    EXPECT_EQ(record->state, 2);
    EXPECT_TRUE(CVmWorkThreadContainer::instance().contains(record->id));
    remove_work_thread(record->id);
    delete record;
  }
  EXPECT_EQ(CVmWorkThreadContainer::instance().size(), 0u);
}

// The loading work thread pauses on the (still) manual clock before it
// loads, so a request coming in right after the start finds the stored tasks
// not loaded yet. A live task made then must still get the network grid: a
// task keeps the grid of its first start, and an idle grid never asks the
// locator for a source (the channel would stay silent for good).
TEST_F(KernelStartTest, ALiveTaskAddedBeforeStoredTasksLoadGetsTheNetworkGrid) {
  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"), 0, Loaded::kDoNotWait);
  ASSERT_FALSE(tasks_loaded());
  url_def::st_live_task param;
  param.hash = peer_from_hex("1a7e0c4a5e00000000000000000000000000c0de");
  param.name = L"news";
  const std::wstring dir = (m_home / "live").wstring() + L"/";
  ASSERT_EQ(while_clock_runs([&] { return CVmTaskContainer::instance().add_live_task(param, dir, 0, 0); }), 0);
  std::shared_ptr<ITaskForApp> task = CVmTaskContainer::instance().find_task_shared(param.hash);
  ASSERT_NE(task, nullptr);
  EXPECT_NE(dynamic_cast<ILivePeers*>(task->get_peers()), nullptr) << "the live task got an idle grid";
  EXPECT_TRUE(advance_until([] { return tasks_loaded(); }));
}

// A play stall's command (sent by the stall report when a stalled read ends)
// reaches the login-server session of the started kernel, where it waits for
// the next report pass; after the stop nothing takes it any more.
TEST_F(KernelStartTest, AStallCommandReachesTheLoginServerSession) {
  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));
  auto* session = dynamic_cast<cvm_lsv_thread*>(ivm_lsv_thread::instance());
  ASSERT_NE(session, nullptr);
  cvm_lsv_task_manager& manager = session->manager();
  const size_t before = manager.queued_reports(cvm_lsv_task_manager::kReportPause);
  task_send_login_command(1, peer_from_hex("5ca1ab1e000000000000000000000000000000aa"), 3, 120);
  EXPECT_EQ(manager.queued_reports(cvm_lsv_task_manager::kReportPause), before + 1);
}

// The first pass of task management, once the stored tasks are loaded,
// removes MP4 analyses that no kept task owns and media folders left empty;
// folders that hold something stay.
TEST_F(KernelStartTest, StartUpRemovesStaleAnalysesAndEmptyMediaFolders) {
  std::filesystem::create_directories(documents() / "media" / "gone");
  std::filesystem::create_directories(documents() / "media" / "kept");
  std::ofstream(documents() / "media" / "kept" / "film.mp4") << "data";
  const auto stale = documents() / "0123456789ABCDEF0123456789ABCDEF01234567.mp4analyze";
  const auto short_name = documents() / "x.mp4analyze";
  const auto other = documents() / "notes.txt";
  for (const auto& path : {stale, short_name, other}) std::ofstream(path) << "x";

  start(make_record(kMac, "5.2.0", "com.velmorin.ipad"));
  // The tasks count as loaded as their step begins; the clean-ups end it.
  EXPECT_TRUE(advance_until([&] {
    return !std::filesystem::exists(stale) && !std::filesystem::exists(documents() / "media" / "gone");
  }));
  EXPECT_FALSE(std::filesystem::exists(short_name));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_FALSE(std::filesystem::exists(documents() / "media" / "gone"));
  EXPECT_TRUE(std::filesystem::exists(documents() / "media" / "kept" / "film.mp4"));
}

} // namespace
