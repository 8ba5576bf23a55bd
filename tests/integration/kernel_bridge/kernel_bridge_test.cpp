// The kernel bridge with the real kernel in this process. The kernel clock is
// a manual one that a driver thread moves on in 10 ms steps while the test
// waits for a reply (so the hello's 2-second wait and the kernel's passes
// take no real time); the platform clock is manual and never moved, so the
// bridge's 5-second retries stay silent (a case moves it only to fire the
// download poll). A kernel starts once per process:
// ctest runs each case alone, and a case that finds it started skips.

#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/CommonService/VmpNetworkInterface.h"
#include "app/CommonService/VmpWebApiRoad.h"
#include "app/Download/VmpDownloadEngine.h"
#include "app/Download/VmpDownloadPlayTaskManager.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpDownloadTestSupport.h"
#include "app/Download/VmpKernelNotifications.h"
#include "app/Download/VmpP2PService.h"
#include "app/Utility/VmpHttpRequestPerformer.h"
#include "common/SocketInterface/VmUIInterface.h"
#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmClock.h"
#include "foundation/VmSettings.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "plugin/Dump/ScopedTempHome.h"
#include "testbed/support/VmTestbed.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace vmp_test;
namespace note = vmp_kernel_note;

namespace {

bool g_kernel_used = false;

class KernelBridgeTest : public DbTest {
protected:
  KernelBridgeTest() {
    pf::Reachability::shared().set_forced_kind(pf::ConnectionKind::kWired);
    VM::settings_reset();
    VM::settings_load_file(m_testbed.settings_path().string());
    VmpHttpRequestPerformer::setConnectTo({});
    VmpNetworkInterface::releaseInstance();
    VmpWebApiRoad::install(); // the real road in place of the fixture's fake
    VmpTaskManager::clearLists();
  }
  void SetUp() override {
    if (g_kernel_used) GTEST_SKIP() << "the kernel starts once per process; run this case alone";
    g_kernel_used = true;
    m_kernelClock = new VM::ManualClock(VM::ManualClock::Mode::kBlocking); // kernel threads sleep on it to the end
    VM::set_clock(m_kernelClock);
    m_driver = std::thread([this] {
      while (!m_stop.load()) {
        m_kernelClock->advance(10);
        std::this_thread::yield();
      }
    });
  }
  void TearDown() override {
    // The call interface's transport thread hands kernel replies to the
    // bridge, which posts notifications to this fixture's centre: end the
    // transports, then let what they queued run, before the fixture goes.
    VmUIInterface::shutdown();
    if (m_driver.joinable()) drain();
    m_stop = true;
    if (m_driver.joinable()) m_driver.join();
  }
  static void drain() { task_queue()->sync([] {}); }
  // Waits (real time, bounded) for another thread's work.
  static bool waitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // Starts the kernel through the download engine, as the application does.
  std::shared_ptr<VmpDownloadEngine> startKernel() {
    std::shared_ptr<VmpDownloadEngine> engine;
    testing::internal::CaptureStdout();
    task_queue()->sync([&] { engine = VmpDownloadEngine::createP2PService(); });
    testing::internal::GetCapturedStdout();
    return engine;
  }
  bool ready() {
    bool ok = false;
    task_queue()->sync([&] { ok = VmpP2PService::sharedInstance()->isEnumFinishedReturn(); });
    return ok;
  }

  ScopedTempHome m_kernelHome;
  VM::VmTestbed m_testbed;
  VM::ManualClock* m_kernelClock = nullptr;
  std::thread m_driver;
  std::atomic<bool> m_stop{false};
};

TEST_F(KernelBridgeTest, HelloEnumeratesAndTheGateSendsQueuedCommandsAfterIt) {
  // Shared with the observers: a notification already on its way to one of
  // them may still arrive after the observation ends with the test.
  struct Events {
    std::mutex mutex;
    std::vector<std::string> list;
  };
  auto seen = std::make_shared<Events>();
  std::mutex& mutex = seen->mutex;
  std::vector<std::string>& events = seen->list;
  auto enumerated = m_center->observe(note::kEnumTaskInfo, [seen](const pf::Notification& n) {
    std::lock_guard lock(seen->mutex);
    seen->list.push_back("enum|" + std::to_string(n.object.if_array() ? n.object.if_array()->size() : 99));
  });
  auto port = m_center->observe(note::kGetGlobeParam, [seen](const pf::Notification& n) {
    std::lock_guard lock(seen->mutex);
    seen->list.push_back("port|" + std::to_string(n.user_info.at(note::kValue).to_int()));
  });
  std::vector<std::string> blocked;
  testing::internal::CaptureStdout();
  task_queue()->sync([&] {
    auto bridge = VmpP2PService::sharedInstance();
    bridge->loadP2PServiceInQueue();
    bridge->setMaxTaskNumber(2);
    bridge->getHttpPort();
    blocked = bridge->blockedCommands();
  });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(blocked, (std::vector<std::string>{"set_globe_param|6|2", "get_globe_param|6"}));
  // More than one enumeration answer may arrive before the port's (this
  // case was seen to fail now and then on a second one); every one of them
  // lists no task.
  auto portAt = [&] {
    return std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("port|", 0) == 0; });
  };
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return portAt() != events.end();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(events[0], "enum|0") << "a fresh home holds no task";
  for (auto e = events.begin(); e != portAt(); ++e)
    EXPECT_EQ(*e, "enum|0");
  EXPECT_EQ(*portAt(), "port|" + std::to_string(ntohs(global_info().web_server_port())));
  EXPECT_NE(global_info().web_server_port(), 0);
}

struct Adds : VmpDownloadEngineDelegate {
  std::mutex mutex;
  std::vector<std::string> added;
  std::vector<std::string> queried;
  void addMediaTaskFinished(const std::string& hash, int32_t error, int32_t serial) override {
    std::lock_guard lock(mutex);
    added.push_back(hash + "|" + std::to_string(error) + "|" + std::to_string(serial));
  }
  void queryTaskFinished(const std::string& hash, float, float progress, int32_t error) override {
    std::lock_guard lock(mutex);
    queried.push_back(hash + "|" + std::to_string(static_cast<int>(progress)) + "|" + std::to_string(error));
  }
};

struct Player : VmpDownloadPlayTaskDelegate {
  std::vector<int32_t> ports;
  void addPlayTaskSucess(int32_t port) override { ports.push_back(port); }
};

TEST_F(KernelBridgeTest, AnEpisodeBecomesAKernelTaskThatSurvivesAStoreRestartAndPlaysOnThePort) {
  auto engine = startKernel();
  auto adds = std::make_shared<Adds>();
  engine->setDelegate(adds);
  ASSERT_TRUE(waitFor([&] { return ready(); }));

  // Download information of episode 702 from the web API stand-in.
  auto task = VmpTaskEntity::create();
  task->mediaId = "m7";
  task->mediaName = "首登人";
  task->episodeId = "702";
  task->setEpisodeNum("2");
  task->clarityCode = "sdvd";
  task->downloadState = kDownloadStateWaiting;
  task_queue()->sync([&] { task->reuestMediaDownloadInfo(); });
  ASSERT_TRUE(waitFor([&] {
    bool has = false;
    task_queue()->sync([&] { has = task->hashId.size() == 40; });
    return has;
  }));
  EXPECT_EQ(task->hashId, "11223344556677889900aabbccddeeff00112233");
  EXPECT_EQ(task->mediaSize, 838860800);

  VmpTaskManager store;
  task_queue()->sync([&] {
    store.saveTask(task);
    engine->addMediaTask(task->vmpUrl(), task->localDirName, task->addTaskSerialNum());
  });
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(adds->mutex);
    return !adds->added.empty();
  }));
  {
    std::lock_guard lock(adds->mutex);
    const std::string expected = task->hashId + "|";
    EXPECT_EQ(adds->added[0].rfind(expected, 0), 0u) << adds->added[0];
    EXPECT_TRUE(adds->added[0] == expected + "0|" + std::to_string(*task->addTaskSerialNum()) ||
                adds->added[0] == expected + "1|" + std::to_string(*task->addTaskSerialNum()))
        << adds->added[0];
  }
  task_queue()->sync([&] {
    task->taskState = kTaskStateAdded;
    store.updateTaskAddStateInDatabase(task);
    engine->queryTask(task->hashId);
  });
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(adds->mutex);
    return !adds->queried.empty();
  }));
  {
    std::lock_guard lock(adds->mutex);
    EXPECT_EQ(adds->queried[0].rfind(task->hashId + "|", 0), 0u) << adds->queried[0];
  }

  // The store across a restart.
  restartStore();
  task_queue()->sync([&] { store.loadAllTasks(); });
  const auto loaded = store.findTaskWithMediaId("m7", "702");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->hashId, task->hashId);
  EXPECT_EQ(loaded->taskState, kTaskStateAdded);
  EXPECT_EQ(loaded->mediaSize, 838860800);

  // A play of another episode: play information, add, port, on the main queue.
  auto player = std::make_shared<Player>();
  auto manager = VmpDownloadPlayTaskManager::create();
  manager->setDelegate(player);
  auto profile = std::make_shared<VmpEntityMediaProfile>();
  profile->mediaId = "m7";
  profile->name = "首登人";
  auto episode = std::make_shared<VmpMediaEpisodeEntity>();
  episode->episodeId = "701";
  episode->setNum("1");
  manager->addPlayTaskWithMediaProfile(profile, episode, "tv");
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (player->ports.empty() && std::chrono::steady_clock::now() < giveUp) {
    platform::runloop::RunLoop::main().run_pass();
    std::this_thread::yield();
  }
  ASSERT_EQ(player->ports.size(), 1u);
  EXPECT_EQ(player->ports[0], ntohs(global_info().web_server_port()));
  task_queue()->sync([&] {
    ASSERT_NE(manager->currentPlayTask(), nullptr);
    EXPECT_EQ(manager->currentPlayTask()->hashId, "9f3a1c0d2b4e6f8091a2b3c4d5e6f708192a3b4c");
    EXPECT_EQ(manager->currentPlayTask()->taskState, kTaskStateAdded);
  });
}

TEST_F(KernelBridgeTest, TheDownloadManagerAddsStartsPollsAndDeletesAnEpisodeInTheKernel) {
  VmpDownloadTaskManager::releaseInstance();
  auto manager = VmpDownloadTaskManager::sharedInstance();
  testing::internal::CaptureStdout();
  manager->loadAllTask();
  drain();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(waitFor([&] { return ready(); }));

  std::mutex mutex;
  std::vector<int64_t> pollErrors;
  std::vector<std::vector<std::string>> enumerations;
  const std::string hash = "11223344556677889900aabbccddeeff00112233";
  auto polled = m_center->observe(note::kQueryTaskInfo, [&](const pf::Notification& n) {
    std::lock_guard lock(mutex);
    if (n.user_info.at(note::kHashId).to_string() == hash) pollErrors.push_back(n.user_info.at(note::kErrorCode).to_int());
  });
  auto enumerated = m_center->observe(note::kEnumTaskInfo, [&](const pf::Notification& n) {
    std::lock_guard lock(mutex);
    std::vector<std::string> hashes;
    if (const auto* list = n.object.if_array())
      for (const auto& h : *list) hashes.push_back(h.to_string());
    enumerations.push_back(hashes);
  });

  auto profile = std::make_shared<VmpEntityMediaProfile>();
  profile->mediaId = "m7";
  profile->name = "首登人";
  auto episode = std::make_shared<VmpMediaEpisodeEntity>();
  episode->episodeId = "702";
  episode->setNum("2");
  manager->addTaskWithEpisodes({episode}, profile, "sdvd", "");
  std::shared_ptr<VmpTaskEntity> task;
  // Information from the web-API stand-in, the add answered with the real
  // serial number, then the start.
  ASSERT_TRUE(waitFor([&] {
    bool added = false;
    task_queue()->sync([&] {
      task = VmpTaskManager().findTaskWithMediaId("m7", "702");
      added = task && task->taskState == kTaskStateAdded;
    });
    return added;
  }));
  EXPECT_EQ(task->hashId, hash);
  EXPECT_EQ(task->downloadState, kDownloadStateDownloading);
  EXPECT_TRUE(manager->hasQueryTaskInfoTimer());

  // One tick of the poll: the kernel's answer names the task and keeps it running.
  m_clock->run_due();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return !pollErrors.empty();
  }));
  drain();
  {
    std::lock_guard lock(mutex);
    EXPECT_NE(pollErrors[0], 2) << "the kernel knows the task";
    EXPECT_NE(pollErrors[0], 3);
  }
  EXPECT_EQ(task->downloadState, kDownloadStateDownloading);
  EXPECT_EQ(task->taskState, kTaskStateAdded);

  // The kernel lists the task once its own bookkeeping has caught up, and
  // stops listing it after the delete; the enumerations the manager sees
  // meanwhile leave a stored task alone.
  auto listedAfterEnumeration = [&] {
    size_t seen = 0;
    {
      std::lock_guard lock(mutex);
      seen = enumerations.size();
    }
    task_queue()->sync([] { VmpP2PService::sharedInstance()->enumTasks(); });
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(mutex);
      return enumerations.size() > seen;
    }));
    drain();
    std::lock_guard lock(mutex);
    return !enumerations.empty() &&
           std::count(enumerations.back().begin(), enumerations.back().end(), hash) == 1;
  };
  ASSERT_TRUE(waitFor(listedAfterEnumeration));
  EXPECT_NE(VmpTaskManager().findTaskWithHashId(hash), nullptr);
  manager->deleteTask(task);
  EXPECT_TRUE(waitFor([&] { return !listedAfterEnumeration(); }));
  EXPECT_EQ(count("Media"), 0);
  VmpDownloadTaskManager::releaseInstance();
}

} // namespace
