// The download task manager against the fake kernel end, the fake web API,
// the platform's switchable reachability and the manual clock: the slot
// rule, the chain of one download (information, add, start, 1-second poll,
// finish), the kernel's replies, network, switch and background events,
// orphan clean-up, deletes, and the one-time refresh of the stills.

#include "app/CommonService/Database/VmpSqliteDatabase.h"
#include "app/CommonService/Database/testing/VmpFaultyDatabase.h"
#include "app/CommonService/VMNetworkMonitor.h"
#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/Download/VmpDownloadTaskManager.h"
#include "app/Download/VmpDownloadTestSupport.h"
#include "app/Download/VmpTaskUtility.h"
#include "app/Utility/SafeParser.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_Network.h"
#include "app/Utility/VmpAppContext.h"
#include "app/Utility/VmpCommonAlertView.h"
#include "platform/Application.h"
#include "platform/Reachability.h"

#include <atomic>
#include <cctype>

using namespace vmp_test;
using Calls = std::vector<std::string>;
using platform::foundation::ConnectionKind;

namespace download_task_manager_test {

// Episode "A" has the info hash "aaaa…a" (40 characters), and so on.
std::string hashOf(const std::string& episode) {
  // The first character alone decides the hash, so "A" and "Apple" would collide, and at(0) throws
  // on an empty name. The unsigned char cast matters because std::tolower is undefined for
  // negative char values.
  return std::string(40, static_cast<char>(std::tolower(static_cast<unsigned char>(episode.at(0)))));
}

// Text that does not parse becomes a nil Value instead of failing here, so a typo in a literal
// shows up later as an answer without content.
pf::Value json(const std::string& text) { return SafeParser::JSONObjectWithString(text).value_or(pf::Value()); }

// Gives each test a fresh network monitor, report interface and manager, all of them process-wide
// singletons. Tests usually seed rows, call launch(), discard the start-up traffic with calls(),
// act, and then compare states() with calls(). Lists and kernel calls can be read once the queues
// are drained; table rows are read after settle(). The callbacks installed here capture `this`, so
// the destructor has to release their holders while the members still exist.
class DownloadManagerTest : public BridgeTest {
protected:
  DownloadManagerTest() {
    // The kind is forced before the monitor is made, so its first pass already sees Wi-Fi and not
    // the network of the machine running the test.
    pf::Reachability::shared().set_forced_kind(ConnectionKind::kWifi);
    VMNetworkMonitor::releaseInstance();
    m_monitor = VMNetworkMonitor::sharedInstance();
    // The source is asked again on later passes, which is why assigning m_ip and then running a
    // pass is enough to simulate a new address.
    m_monitor->setLocalIpSource([this] { return m_ip; });
    m_monitor->runPass(); // the first pass announces the address before anyone listens
    pump();
    VmpReportInterface::releaseInstance();
    // Captures URLs instead of sending them. The lock is there because the sender may run on a
    // different thread from the one calling reports().
    VmpReportInterface::sharedInstance()->setHttpSender([this](const std::string& url, VmpReportInterface::HttpKind) {
      std::lock_guard lock(m_reportMutex);
      m_reports.push_back(url);
    });
    // Comes last, so the manager that the next sharedInstance() creates finds the monitor and the
    // report sender already in place.
    VmpDownloadTaskManager::releaseInstance([this] { return m_appState.load(); });
  }
  ~DownloadManagerTest() override {
    // The manager goes first because it uses the other singletons; drain() then lets work still on
    // the task queue end before those are released and before m_ip, m_reports and m_appState are
    // destroyed.
    VmpDownloadTaskManager::releaseInstance();
    drain();
    VmpReportInterface::releaseInstance();
    VMNetworkMonitor::releaseInstance();
    // Reachability is shared by the whole process, so a kind left forced would leak into the next
    // test.
    pf::Reachability::shared().set_forced_kind(std::nullopt);
    VmpCommonAlertView::dismissAll();
  }

  static std::shared_ptr<VmpDownloadTaskManager> manager() { return VmpDownloadTaskManager::sharedInstance(); }

  // A row of media "m1" as an earlier run left it.
  void seed(const std::string& episode, int32_t state, int32_t addState = kTaskStateAdded,
            const std::string& mediaId = "m1") {
    // The row goes straight into the table, past the manager, so seeding has to come before
    // launch(), whose load is what turns rows into tasks. The order of seed() calls is the order
    // in which tasks later compete for slots.
    VmpMediaTaskRecord r;
    r.episodeId = episode;
    r.hashId = hashOf(episode);
    r.mediaId = mediaId;
    r.mediaName = "剧";
    r.episodeName = "第" + episode + "集";
    r.episodeNum = "1";
    r.mediaSize = 1000;
    r.downloadState = state;
    r.addState = addState;
    VmpDbStatus status;
    // `status` is captured by reference and read on the next line, which relies on synInDatabase
    // having run the work before it returns.
    m_db->synInDatabase([&](VmpDatabase& db) { status = db.update(VmpMediaTableStatements::insert(r)); });
    // A failed ASSERT leaves this helper, not the calling test; the test is marked as failed but
    // runs on.
    ASSERT_TRUE(status.ok()) << status.message;
  }
  // Starts the manager and completes the kernel's handshake with its
  // enumeration; `beforeReplies` runs after the store's load.
  void launch(const std::vector<std::string>& kernelTasks = {}, const std::function<void()>& beforeReplies = {}) {
    // loadAllTask returns at once, so the drain is what guarantees that the stored tasks are in
    // the list when `beforeReplies` runs. That hook is the place to change the state the
    // enumeration will be compared with, such as setting a play task.
    manager()->loadAllTask();
    drain();
    if (beforeReplies) beforeReplies();
    m_kernel->reply(makeReply(UI_RESP_HELLO));
    m_kernel->reply(enumReply(static_cast<int32_t>(kernelTasks.size()), kernelTasks));
    drain();
  }
  static std::shared_ptr<VmpTaskEntity> task(const std::string& episode, const std::string& mediaId = "m1") {
    // A temporary VmpTaskManager finds the tasks of the running manager because the task list is
    // shared between instances. The result is the live record, not a copy, so a pointer kept by a
    // test shows later state changes.
    return VmpTaskManager().findTaskWithMediaId(mediaId, episode);
  }
  // The download states of episodes of media "m1", one digit each ("-" when gone).
  static std::string states(const std::string& episodes) {
    // Reads the tasks in memory, not the rows, so held tasks appear as 8 here while their row says
    // 1. With A paused, B running and C gone, states("ABC") gives "21-".
    std::string out;
    for (const char e : episodes) {
      const auto t = task(std::string(1, e));
      out += t ? std::to_string(t->downloadState) : "-";
    }
    return out;
  }
  // Kernel calls since the last look, hashes of episodes shown as their
  // letter; hello, enumeration and reports are left out.
  Calls calls() {
    // Taking the calls also empties the kernel's list, so a bare calls() statement serves to
    // discard what happened so far.
    Calls out;
    for (auto call : m_kernel->takeCalls()) {
      if (call.rfind("report|", 0) == 0 || call == "hello" || call == "manage_task|<0>|0|0") continue;
      for (const char e : std::string("ABCDEF")) {
        const std::string h = hashOf(std::string(1, e));
        // Replaces each occurrence, since an add command carries the hash both in its address and
        // in the save path: "manage_task|aaaa…a|1|1" becomes "manage_task|A|1|1". The loop ends
        // because a single letter can't contain the 40-character hash.
        for (size_t at; (at = call.find(h)) != std::string::npos;)
          call.replace(at, h.size(), std::string(1, e));
      }
      out.push_back(call);
    }
    return out;
  }
  int32_t rowState(const std::string& episode) {
    // Returns -1 when the episode has no row. Rows are written behind the list, so call settle()
    // before relying on the result.
    const auto rows = m_db->executeQuery(VmpSqlStatement("SELECT downloadState FROM Media WHERE episodeId = ?", {episode}));
    return rows.empty() ? -1 : rows[0].intForColumn("downloadState");
  }
  void setMax(int32_t count) {
    // The number is stored before the manager is told, the same order the settings screen has to
    // keep.
    VmpTaskUtility::setMaxDownloadNumber(count);
    manager()->setMaxDownloadTaskNumber(count);
    drain();
  }
  void progress(const std::string& episode, float perMille, int32_t error = 0) {
    // Calls the delegate method directly, without a kernel reply, but on the task queue as the
    // manager requires. The lambda holds references to the arguments, so it has to finish before
    // this helper returns. Progress is in thousandths: 1000 means finished.
    onTaskQueue([&] { manager()->queryTaskFinished(hashOf(episode), 2048.0f, perMille, error); });
  }
  // Goes through the kernel's reply path, unlike progress(). The serial has to equal the one the
  // task got with its latest add, otherwise the reply is ignored.
  void addReply(const std::string& episode, int32_t serial, int32_t error) {
    auto r = makeReply(UI_RESP_ADD_VIRTUAL_TASK, serial, hashOf(episode));
    r.mutable_m_add_virtual_task_resp()->set_err_code(error);
    m_kernel->reply(r);
    drain();
  }
  // A reachability change as the network monitor sees it on its next pass.
  void network(ConnectionKind kind) {
    // Order matters: the pass notices the new kind, pump() delivers what the monitor announces,
    // and drain() waits for the work this put on the task queue. Draining first would return
    // before that work exists.
    pf::Reachability::shared().set_forced_kind(kind);
    m_monitor->runPass();
    pump();
    drain();
  }
  void post(const char* name, pf::Value object = {}) {
    m_center->post(name, std::move(object));
    drain();
  }
  std::vector<std::string> reports() {
    // Returns a copy made under the lock, so callers can loop over it while further reports
    // arrive.
    std::lock_guard lock(m_reportMutex);
    return m_reports;
  }

  std::shared_ptr<VMNetworkMonitor> m_monitor;
  std::string m_ip = "10.0.0.5";
  // Atomic because the manager's context may read it from another thread than the test's.
  std::atomic<std::int64_t> m_appState{0};
  std::mutex m_reportMutex;
  std::vector<std::string> m_reports;
};

TEST_F(DownloadManagerTest, SlotsGoToTasksInTheOrderTheyWereAdded) {
  // Stored before launch(), because the start-up reads the stored maximum and passes it to the
  // kernel.
  VmpTaskUtility::setMaxDownloadNumber(2);
  for (const char* e : {"A", "B", "C", "D"})
    seed(e, kDownloadStateWaiting);
  launch();
  // With two slots A and B run (1) while C and D wait (3). Their add state is already "added", so
  // the calls below contain starts but no adds.
  EXPECT_EQ(states("ABCD"), "1133");
  EXPECT_EQ(calls(), (Calls{"kernel_start", "register_callback", "set_globe_param|6|2", "manage_task|A|1|1",
                            "manage_task|B|1|1"}));
  EXPECT_TRUE(manager()->hasQueryTaskInfoTimer());

  struct Step {
    const char* what;
    std::function<void()> action;
    std::string states;
    Calls calls;
  };
  // The steps build on each other, so they can't be reordered or run alone. From "1133", pausing A
  // gives "2113"; a maximum of 1 keeps B and sends C back to waiting; a maximum of 3 starts C and
  // D but passes over the paused A. Starting A then merely queues it (3), and it runs once B
  // finishes.
  const std::vector<Step> steps{
      {"pausing A frees a slot for C", [&] { manager()->stopTask(task("A")), drain(); }, "2113",
       {"manage_task|A|2|0", "manage_task|C|1|1"}},
      {"lowering the maximum re-queues the last running", [&] { setMax(1); }, "2133",
       {"set_globe_param|6|1", "manage_task|C|2|0"}},
      {"the same maximum only tells the kernel", [&] { setMax(1); }, "2133", {"set_globe_param|6|1"}},
      {"raising it starts waiting tasks, never the paused one", [&] { setMax(3); }, "2111",
       {"set_globe_param|6|3", "manage_task|C|1|1", "manage_task|D|1|1"}},
      {"a user start finds no slot", [&] { manager()->startTask(task("A")), drain(); }, "3111", {}},
      {"a finish hands its slot on", [&] { progress("B", 1000.0f); }, "1411", {"manage_task|A|1|1"}},
  };
  for (const auto& step : steps) {
    step.action();
    EXPECT_EQ(states("ABCD"), step.states) << step.what;
    EXPECT_EQ(calls(), step.calls) << step.what;
  }
  settle();
  EXPECT_EQ((std::vector<int32_t>{rowState("A"), rowState("B"), rowState("C"), rowState("D")}),
            (std::vector<int32_t>{1, 4, 1, 1}));
  // A, C and D count; the finished B does not.
  EXPECT_EQ(manager()->downloadTaskNums(), 3u);
}

TEST_F(DownloadManagerTest, AnEpisodeGoesThroughInformationAddPollingAndFinish) {
  VmpTaskUtility::setMaxDownloadNumber(1);
  launch();
  calls();
  // Recording has to begin before the download finishes. The reference stays bound to the list,
  // which fills as notifications arrive.
  auto& finished = record(VmpDownloadTaskManager::kTaskFinishedNotification);
  auto profile = std::make_shared<VmpEntityMediaProfile>();
  profile->mediaId = "m7";
  profile->name = "首登人";
  auto first = std::make_shared<VmpMediaEpisodeEntity>();
  first->episodeId = "701";
  first->name = "第一集";
  first->setNum("1");
  auto second = std::make_shared<VmpMediaEpisodeEntity>();
  second->episodeId = "702";
  second->setNum("2");
  // The clarity code "tv" is what selects the entry with the matching "code" from the information
  // answer further down.
  manager()->addTaskWithEpisodes({first, second}, profile, "tv", "push-9");
  drain();
  settle();
  const auto one = task("701", "m7");
  const auto two = task("702", "m7");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->downloadState, kDownloadStateDownloading);
  EXPECT_EQ(two->downloadState, kDownloadStateWaiting);
  EXPECT_EQ(one->messageId, "push-9");
  EXPECT_EQ(rowState("701"), 1);
  EXPECT_EQ(rowState("702"), 3);

  // Information (key 146), then the add with the save folder.
  ASSERT_EQ(m_api.count(), 1u);
  // There is a single request for two added episodes, because information is fetched when a task
  // gets its slot and 702 is still waiting.
  EXPECT_EQ(m_api.last().request.requestKey, 146u);
  EXPECT_EQ(m_api.last().request.requestParaments.at("id"), pf::Value("701"));
  const std::string hash = hashOf("A");
  // The raw string is closed and reopened around `hash` to insert the real 40 characters. The file
  // size of 2000 returns as ts and sz in the add command and is the base for the downloaded size
  // below.
  m_api.answer(FakeWebApi::success(json(R"({"mp4": [{"name": "流畅", "code": "tv", "infohash": ")" + hash +
                                        R"(", "filename": "a.mp4", "filesize": 2000}]})")));
  drain();
  EXPECT_EQ(calls(), (Calls{"add_virtual_task|vmp://A|auto=4|vt=0|c=|m=m7|ts=2000|sz=2000|td=0|crt=0|torrent=null.vmp|mn="
                            "首登人|" + VmpTaskUtility::getDownloadFileSavePath("A")}));
  bool reported = false;
  // Other reports may be in the list, so this looks for one URL with both the path and the info
  // hash; the hash is known only after the information answer.
  for (const auto& url : reports())
    reported = reported || (url.find("/ecom_mobile/download") != std::string::npos && url.find("ih=" + hash) != std::string::npos);
  EXPECT_TRUE(reported);

  // A reply to another add is not this one's; then the add succeeds and the task starts.
  addReply("A", *one->addTaskSerialNum() + 1, 0);
  // The serial sent was one too high, so the add state has to stay untouched.
  EXPECT_EQ(one->taskState, kTaskStateNotAdded);
  addReply("A", *one->addTaskSerialNum(), 0);
  EXPECT_EQ(one->taskState, kTaskStateAdded);
  EXPECT_EQ(calls(), (Calls{"manage_task|A|1|1"}));

  // Polled at once and then every second.
  m_clock->run_due();
  EXPECT_EQ(calls(), (Calls{"query_task_info|A", "get_mp4_info|A|0|0"}));
  // Splitting the second into 0.9 and 0.1 pins the period from both sides: nothing may be sent
  // early, and the next poll has to come exactly at the full second.
  m_clock->advance_seconds(0.9);
  EXPECT_EQ(calls(), Calls{});
  m_clock->advance_seconds(0.1);
  EXPECT_EQ(calls(), (Calls{"query_task_info|A", "get_mp4_info|A|0|0"}));

  progress("A", 500.0f);
  // The position arrives in milliseconds and is exposed in seconds, 90500 becoming 90.5. The size
  // follows from progress: 500 thousandths of 2000 bytes is 1000.
  onTaskQueue([&] { manager()->getTaskDownloadPosFinished(hash, 90500.0f); });
  EXPECT_FLOAT_EQ(one->downloadedSize, 1000.0f);
  EXPECT_FLOAT_EQ(one->playAbleDuration(), 90.5f);
  EXPECT_FLOAT_EQ(one->downloadSpeed, 2048.0f);
  progress("A", 1000.0f);
  // The finish notification is posted on the main queue, so without this pump the list would still
  // be empty.
  pump();
  EXPECT_EQ(one->downloadState, kDownloadStateFinished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].user_info.at(VmpDownloadTaskManager::kTaskFinishedNameKey), pf::Value(one->title()));
  EXPECT_EQ(two->downloadState, kDownloadStateDownloading) << "the next waiting task took the slot";

  // The second task waits for its information: it is not polled, and
  // without an info hash it fails with state 5; the poll then stops.
  m_clock->advance_seconds(1);
  EXPECT_EQ(calls(), Calls{});
  ASSERT_EQ(m_api.count(), 2u);
  // The failed answer ends the last running download. The timer is not cancelled at that moment;
  // it goes away at the next tick, when the poll finds nothing left to ask about, hence the extra
  // second before the check.
  m_api.answer(FakeWebApi::failure());
  drain();
  EXPECT_EQ(two->downloadState, kDownloadStateNoMediaInfo);
  EXPECT_EQ(two->errorCodeText, "无法获取媒体信息,点击下载重试");
  m_clock->advance_seconds(1);
  EXPECT_FALSE(manager()->hasQueryTaskInfoTimer());
  settle();
  EXPECT_EQ(rowState("701"), 4);
  EXPECT_EQ(rowState("702"), 5);
}

TEST_F(DownloadManagerTest, KernelRepliesMoveOnlyTheRunningTaskTheyName) {
  // Four slots let all four tasks run at once, so each can receive its own add reply. Being stored
  // as not added, they make launch() send adds, not starts.
  VmpTaskUtility::setMaxDownloadNumber(4);
  for (const char* e : {"A", "B", "C", "D"})
    seed(e, kDownloadStateDownloading, kTaskStateNotAdded);
  launch();
  EXPECT_EQ(calls().size(), 7u) << "start, callback, maximum and four adds";

  // Add replies: 0 and 1 are success, 2 and -1 failure.
  const std::vector<std::tuple<std::string, int32_t, int32_t, int32_t>> adds{
      {"A", 0, kDownloadStateDownloading, kTaskStateAdded},
      {"B", 1, kDownloadStateDownloading, kTaskStateAdded},
      {"C", 2, kDownloadStateAddFailed, kTaskStateNotAdded},
      {"D", -1, kDownloadStateAddFailed, kTaskStateNotAdded},
  };
  for (const auto& [e, code, state, taskState] : adds) {
    // Each add has its own serial, so it is read from the task just before replying instead of
    // being assumed.
    addReply(e, *task(e)->addTaskSerialNum(), code);
    EXPECT_EQ(task(e)->downloadState, state) << e;
    EXPECT_EQ(task(e)->taskState, taskState) << e;
  }
  // Only the two accepted adds are followed by a start; C and D are failed without another kernel
  // command.
  EXPECT_EQ(calls(), (Calls{"manage_task|A|1|1", "manage_task|B|1|1"}));
  EXPECT_EQ(task("C")->errorCodeText, "添加任务失败,点击下载重试");

  // Kernel error 3 (disk full) stops A and fails it with state 7 (out of the
  // running list, row written) without handing its slot on at once; error 2
  // sends B's add again; a reply for a hash that is not a running download
  // (the play task's) is dropped.
  progress("A", 10.0f, 3);
  EXPECT_EQ(task("A")->downloadState, kDownloadStateNoDiskSpace);
  EXPECT_EQ(task("A")->errorCodeText, "磁盘空间不足,清理空间后点击下载重试");
  EXPECT_EQ(calls(), (Calls{"manage_task|A|2|0"}));
  progress("B", 10.0f, 2);
  // The add state falls back while the download state stays running: B keeps its slot during the
  // second add.
  EXPECT_EQ(task("B")->taskState, kTaskStateNotAdded);
  EXPECT_EQ(task("B")->downloadState, kDownloadStateDownloading);
  progress("E", 1000.0f);
  onTaskQueue([&] { manager()->addMediaTaskFinished(hashOf("E"), 0, 0); });
  // Collected after both replies for E, so the single entry proves two things: B was added again,
  // and E caused no command.
  const Calls after = calls();
  ASSERT_EQ(after.size(), 1u) << after.front();
  // Compares just the beginning, since the rest of the command depends on record fields that don't
  // matter here.
  EXPECT_EQ(after[0].rfind("add_virtual_task|vmp://B|", 0), 0u) << after[0];
  EXPECT_EQ(states("ABCD"), "7166");
  // A is no longer a running download: a later answer for it is dropped.
  progress("A", 20.0f, 0);
  EXPECT_EQ(states("ABCD"), "7166");
  settle();
  EXPECT_EQ(rowState("A"), kDownloadStateNoDiskSpace);
}

TEST_F(DownloadManagerTest, NetworkSwitchAndBackgroundEventsHoldAndResumeDownloads) {
  for (const char* e : {"A", "B"})
    seed(e, kDownloadStateDownloading);
  launch();
  calls();
  // Computed with the same conversion and then narrowed to a signed 32-bit number, the form in
  // which the kernel parameter is written.
  const std::string address =
      std::to_string(static_cast<int32_t>(VMUtility_Network::localIPAddressStringToInt("10.0.0.9")));
  struct Step {
    const char* what;
    std::function<void()> event;
    std::string states;
    Calls calls;
    bool mayRunInBackground;
  };
  // Again one continuous story: each step starts from the network, switches and states the
  // previous one left. Both switches matter: the cellular one is closed at the start, opened and
  // closed again, while the background one is allowed until the step that forbids it. Losing the
  // network holds nothing back, so states stay "11" there. In the last step the kind remains Wi-Fi
  // and only the address differs, so a single parameter is sent and no start.
  const std::vector<Step> steps{
      {"cellular with the switch closed", [&] { network(ConnectionKind::kCellular); }, "88",
       {"manage_task|A|2|0", "manage_task|B|2|0", "set_globe_param|1|-1", "set_net_type|2"}, false},
      {"the user opens the switch", [&] { VMSettingSwitches::setDownloadIn3GSwitch(true), drain(); }, "11",
       {"manage_task|A|1|1", "manage_task|B|1|1"}, true},
      {"and closes it again", [&] { VMSettingSwitches::setDownloadIn3GSwitch(false), drain(); }, "88",
       {"manage_task|A|2|0", "manage_task|B|2|0"}, false},
      {"Wi-Fi resumes without new adds", [&] { network(ConnectionKind::kWifi); }, "11",
       {"manage_task|A|1|1", "manage_task|B|1|1", "set_globe_param|1|0", "set_net_type|1"}, true},
      {"no network only tells the kernel", [&] { network(ConnectionKind::kNone); }, "11", {"set_net_type|-1"}, true},
      {"Wi-Fi again", [&] { network(ConnectionKind::kWifi); }, "11",
       {"manage_task|A|1|1", "manage_task|B|1|1", "set_globe_param|1|0", "set_net_type|1"}, true},
      {"background with background downloads allowed", [&] { post(pf::Application::kDidEnterBackgroundNotification); },
       "11", {}, true},
      {"foreground", [&] { post(pf::Application::kWillEnterForegroundNotification); }, "11",
       {"manage_task|A|1|1", "manage_task|B|1|1"}, true},
      {"background with background downloads forbidden",
       [&] {
         VMSettingSwitches::setDownloadInBackSwitch(false);
         post(pf::Application::kDidEnterBackgroundNotification);
       },
       "88", {"manage_task|A|2|0", "manage_task|B|2|0"}, false},
      {"foreground resumes", [&] { post(pf::Application::kWillEnterForegroundNotification); }, "11",
       {"manage_task|A|1|1", "manage_task|B|1|1"}, true},
      {"a new local address", [&] { m_ip = "10.0.0.9", network(ConnectionKind::kWifi); }, "11",
       {"set_globe_param|7|" + address}, true},
  };
  for (const auto& step : steps) {
    step.event();
    EXPECT_EQ(states("AB"), step.states) << step.what;
    EXPECT_EQ(calls(), step.calls) << step.what;
    // The answer follows the held state: true while the tasks run, even without a network, and
    // false once a switch has moved them to 8.
    EXPECT_EQ(manager()->downloadEnterBackground(), step.mayRunInBackground) << step.what;
  }

  // On the cellular network a user start is refused with the alert.
  network(ConnectionKind::kCellular);
  calls();
  // Stopping a held task turns 8 into 2, so the refused start below can be recognised by the state
  // remaining paused.
  manager()->stopTask(task("A"));
  drain();
  calls();
  manager()->startTask(task("A"));
  drain();
  EXPECT_EQ(task("A")->downloadState, kDownloadStatePaused);
  EXPECT_EQ(calls(), Calls{});
  const auto alerts = VmpCommonAlertView::visibleAlerts();
  // No pump is needed before this check, as startTask asks about the switch and shows the alert on
  // the caller's thread.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message(), VmpDownloadTaskManager::kCellularAlertMessage);
  EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{VmpDownloadTaskManager::kCellularAlertButton}));

  // Held tasks were never written as 8: after a restart B comes back running
  // and is started without a new add.
  EXPECT_EQ(task("B")->downloadState, kDownloadStateHeldBySwitch);
  settle();
  EXPECT_EQ(rowState("B"), 1);
  // Back to Wi-Fi before the restart; on cellular with the switch closed B would not be free to
  // run. The manager is then released before the kernel service and the store it works with are
  // replaced.
  network(ConnectionKind::kWifi);
  VmpDownloadTaskManager::releaseInstance();
  VmpP2PService::releaseInstance();
  restartStore();
  calls();
  launch();
  // A was paused by the user and stays so (2); B, whose row said running, is started again.
  EXPECT_EQ(states("AB"), "21");
  EXPECT_EQ(calls(), (Calls{"kernel_start", "register_callback", "set_globe_param|6|2", "manage_task|B|1|1"}));
}

TEST_F(DownloadManagerTest, TheEnumerationDropsOrphanKernelTasksUnlessTheStoreCouldNotBeRead) {
  // The working pass runs first and leaves row A in the file, so the failing pass has a stored
  // task that it can't see.
  for (const bool readFails : {false, true}) {
    SCOPED_TRACE(readFails ? "read fails" : "read works");
    VmpDownloadTaskManager::releaseInstance([this] { return m_appState.load(); });
    VmpP2PService::releaseInstance();
    // A borrowed pointer: the database manager owns the object, so it may be used only while `db`
    // lives. The opener fills it in.
    VmpFaultyDatabase* faulty = nullptr;
    const std::string path = dbPath();
    auto db = VmpDBManager::createWithOpener(
        [&faulty, path](std::string*) -> std::unique_ptr<VmpDatabase> {
          auto f = std::make_unique<VmpFaultyDatabase>(VmpSqliteDatabase::open(path));
          faulty = f.get();
          return f;
        },
        "faulty");
    // Waiting here ensures that the opener has run and `faulty` is set before it is used, and that
    // opening the database is not hit by the read failure switched on below.
    db->waitUntilIdle();
    VmpDBManager::setSharedInstance(db);
    if (!readFails) seed("A", kDownloadStatePaused);
    faulty->failReads(readFails);
    // A live play of an earlier run left its hash and folder.
    const std::string liveFolder = VmpTaskUtility::getDownloadFileSavePath("livehash");
    write_file(liveFolder + "/piece", "x");
    m_defaults->set(VmpTaskManager::kSaveTaskKey, std::string("livehash"));
    auto playing = VmpTaskEntity::create();
    playing->hashId = hashOf("E");
    calls();
    // The kernel lists A (stored), F (unknown) and E (playing). The play task is set after the
    // load and before the enumeration, so E counts as known when orphans are sought.
    launch({hashOf("A"), hashOf("F"), hashOf("E")}, [&] { VmpTaskManager().setPlayingTask(playing); });
    Calls deletes;
    for (const auto& call : calls())
      if (call.find("|2|0") != std::string::npos || call.find("|5|0") != std::string::npos) deletes.push_back(call);
    // With a readable store only F is stopped and deleted. When the read fails an empty list
    // proves nothing, since each kernel task could be a user's download, so nothing may be
    // removed.
    EXPECT_EQ(deletes, readFails ? Calls{} : (Calls{"manage_task|F|2|0", "manage_task|F|5|0"}));
    // Passing `readFails` as the expected value says both halves at once: the folder and the
    // remembered key survive a failed read and are gone after a good one.
    EXPECT_EQ(VMUtility_File::fileExistsAtPath(liveFolder), readFails);
    EXPECT_EQ(m_defaults->string_for_key(VmpTaskManager::kSaveTaskKey).has_value(), readFails);
    // Reads work again and pending work ends before m_db returns as the shared instance, which the
    // next pass and the fixture's teardown expect.
    faulty->failReads(false);
    db->waitUntilIdle();
    VmpDBManager::setSharedInstance(m_db);
  }
}

TEST_F(DownloadManagerTest, DeletesRemoveKernelTasksOrFoldersAndHandOnTheSlot) {
  VmpTaskUtility::setMaxDownloadNumber(1);
  seed("A", kDownloadStateDownloading);
  seed("B", kDownloadStateWaiting);
  seed("C", kDownloadStateWaiting);
  // D is a local HLS copy unknown to the kernel, while E is finished but still a kernel task.
  // Their separate media let each be deleted as a collection of its own.
  seed("D", kDownloadStateFinished, kTaskStateLocalHls, "m2");
  seed("E", kDownloadStateFinished, kTaskStateAdded, "m3");
  const std::string hlsFolder = VmpTaskUtility::getDownloadFileSavePath(hashOf("D"));
  write_file(hlsFolder + "/index.m3u8", "#EXTM3U\n");
  launch();
  calls();
  EXPECT_EQ(states("ABC"), "133");

  // A running task: stopped and deleted in the kernel, its slot goes to B.
  manager()->deleteTask(task("A"));
  // There is no drain between the delete and this check: deletes run synchronously, so kernel
  // calls and list are up to date on return.
  EXPECT_EQ(calls(), (Calls{"manage_task|A|2|0", "manage_task|A|5|0", "manage_task|B|1|1"}));
  EXPECT_EQ(states("ABC"), "-13");
  // A finished HLS copy: its folder goes, the kernel hears nothing.
  EXPECT_TRUE(VMUtility_File::fileExistsAtPath(hlsFolder));
  manager()->deleteCollectionTaskForPad(VmpTaskManager::getCollectionTaskWithMediaId("m2"));
  EXPECT_FALSE(VMUtility_File::fileExistsAtPath(hlsFolder));
  EXPECT_EQ(calls(), Calls{});
  // Deleting from the task queue itself runs in place.
  onTaskQueue([&] { manager()->deleteCollectionTask(VmpTaskManager::getCollectionTaskWithMediaId("m3")); });
  EXPECT_EQ(calls(), (Calls{"manage_task|E|2|0", "manage_task|E|5|0"}));
  // Unfinished tasks in a batch: the slot goes on and the poll keeps going.
  manager()->deleteTasks({task("B")}, false);
  // The order counts: B leaves the kernel before C is started, so the maximum of one is never
  // exceeded.
  EXPECT_EQ(calls(), (Calls{"manage_task|B|2|0", "manage_task|B|5|0", "manage_task|C|1|1"}));
  EXPECT_TRUE(manager()->hasQueryTaskInfoTimer());
  settle();
  // Of the five seeded rows just C's is left, and with it the single collection m1.
  EXPECT_EQ(count("Media"), 1);
  EXPECT_EQ(VmpTaskManager::getAllCollectionTasks().size(), 1u);
}

TEST_F(DownloadManagerTest, AddingThePlayingEpisodeKeepsWhatThePlayKnowsAndReportsAtOnce) {
  launch();
  calls();
  // The play already knows its info hash, size and add state; these are what the new download has
  // to take over.
  auto playing = VmpTaskEntity::create();
  playing->mediaId = "m7";
  playing->episodeId = "701";
  playing->hashId = hashOf("A");
  playing->clarityCode = "tv";
  playing->mediaSize = 2000;
  playing->taskState = kTaskStateAdded;
  playing->downloadState = kDownloadStateWaiting;
  onTaskQueue([&] { VmpTaskManager().setPlayingTask(playing); });
  EXPECT_EQ(manager()->getP2PDownloadingTaskArray().size(), 1u) << "the play task is listed for the overlay";

  auto profile = std::make_shared<VmpEntityMediaProfile>();
  profile->mediaId = "m7";
  auto episode = std::make_shared<VmpMediaEpisodeEntity>();
  episode->episodeId = "701";
  manager()->addTaskWithEpisodes({episode}, profile, "tv", "");
  drain();
  const auto added = task("701", "m7");
  ASSERT_NE(added, nullptr);
  // The episode entity carries no hash, so this value can only come from the play task. Because it
  // is known, both the information request and the add are skipped, and the statistics report can
  // go out immediately.
  EXPECT_EQ(added->hashId, hashOf("A"));
  EXPECT_EQ(added->downloadState, kDownloadStateDownloading);
  EXPECT_EQ(m_api.count(), 0u) << "no information request";
  EXPECT_EQ(calls(), (Calls{"manage_task|A|1|1"})) << "no new add";
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_NE(reports()[0].find("ih=" + hashOf("A")), std::string::npos);

  // The same episode again: one record per episode.
  manager()->addTaskWithEpisodes({episode}, profile, "hd", "");
  drain();
  // The second call asks for "hd" instead of "tv": a different clarity doesn't make a second
  // record.
  EXPECT_EQ(VmpTaskManager::getAllTasks().size(), 1u);
  EXPECT_EQ(manager()->getP2PDownloadingTaskArray().size(), 1u) << "the play task is now a download";
}

TEST_F(DownloadManagerTest, StillsAreRefreshedOncePerInstallationOnWiFiWithTwoRetries) {
  seed("A", kDownloadStatePaused, kTaskStateAdded, "m1");
  seed("B", kDownloadStatePaused, kTaskStateAdded, "m2");
  launch();
  network(ConnectionKind::kCellular);
  manager()->updateMediaInfo();
  drain();
  EXPECT_EQ(m_api.count(), 0u);
  // The refused attempt on cellular must not set the key, or the later refresh on Wi-Fi would
  // never happen.
  EXPECT_TRUE(m_defaults->object(VmpDownloadTaskManager::kStillUpdateKey).is_nil());

  network(ConnectionKind::kWifi);
  manager()->updateMediaInfo();
  drain();
  ASSERT_EQ(m_api.count(), 2u);
  EXPECT_EQ(m_api.call(0).request.requestKey, 138u);
  EXPECT_EQ(m_api.call(0).request.requestParaments.at("id"), pf::Value("m1"));
  // Answers the second request first and leaves m1's open, so the two media are shown to be
  // handled independently.
  m_api.call(1).completion(FakeWebApi::success(json(R"({"id": "m2", "still": "http://img/new.jpg"})")));
  pump();
  drain();
  settle();
  EXPECT_EQ(task("B", "m2")->mediaStill, "http://img/new.jpg");
  EXPECT_EQ(VmpTaskManager::getCollectionTaskWithMediaId("m2")->mediaStill, "http://img/new.jpg");
  EXPECT_EQ(m_db->executeQuery("SELECT mediaStill FROM Media WHERE mediaId = 'm2'")[0].stringForColumn("mediaStill"),
            "http://img/new.jpg");

  // m1 fails every time: two more requests, then it gives up.
  auto failure = FakeWebApi::failure();
  // The failure carries no body, so the media is identified by the "id" in its URL. The "udid"
  // placed before it would yield "u1" if the search accepted any text ending in "id=".
  failure.requestUrl = "http://api.example/v5/media/profile?udid=u1&id=m1&ver=5";
  // The first round answers m1's original request, the later ones the newest request. The count
  // goes from 2 to 3 to 4, and the third failure adds none.
  for (size_t call = 0; call < 3; ++call) {
    m_api.call(call == 0 ? 0 : m_api.count() - 1).completion(failure);
    pump();
  }
  EXPECT_EQ(m_api.count(), 4u);
  EXPECT_EQ(m_api.last().request.requestParaments.at("id"), pf::Value("m1"));

  manager()->updateMediaInfo();
  drain();
  EXPECT_EQ(m_api.count(), 4u) << "once per installation";
}

TEST(DownloadManagerUrlTest, TheMediaIdComesFromTheIdParameterOnly) {
  // "udid=u1" must not match although it contains "id=". An empty parameter gives an empty string,
  // which is distinct from nullopt for a URL without the parameter.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"http://h/p?id=m1&cid=3", "m1"},
      {"http://h/p?cid=3&udid=u&id=m2", "m2"},
      {"http://h/p?udid=u1", std::nullopt},
      {"http://h/p?id=", ""},
      {"", std::nullopt},
  };
  for (const auto& [url, id] : cases)
    EXPECT_EQ(VmpDownloadTaskManager::getMediaIDFromUrl(url), id) << url;
}

} // namespace download_task_manager_test
