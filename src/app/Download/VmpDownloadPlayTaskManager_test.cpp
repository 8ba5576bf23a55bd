// The play task manager's chain against the fake web API and the fake
// kernel end: play information, add, port, and the answer on the main queue.

#include "app/CommonService/VmpEntityMediaProfile.h"
#include "app/CommonService/VmpEntityVideoBaseInfo.h"
#include "app/CommonService/VmpMediaEpisodeEntity.h"
#include "app/Download/VmpDownloadPlayTaskManager.h"
#include "app/Download/VmpDownloadTestSupport.h"
#include "app/Utility/SafeParser.h"

using namespace vmp_test;
using Calls = std::vector<std::string>;

namespace download_play_task_manager_test {

const std::string kTvHash = "9f3a1c0d2b4e6f8091a2b3c4d5e6f708192a3b4c";

pf::Value json(const std::string& text) { return SafeParser::JSONObjectWithString(text).value_or(pf::Value()); }

struct Player : VmpDownloadPlayTaskDelegate {
  std::vector<int32_t> ports;
  bool onMainThread = true;
  void addPlayTaskSucess(int32_t port) override {
    onMainThread = onMainThread && platform::runloop::RunLoop::main().is_main_thread();
    ports.push_back(port);
  }
};

class PlayTaskManagerTest : public BridgeTest {
protected:
  PlayTaskManagerTest() {
    startReady();
    m_manager = VmpDownloadPlayTaskManager::create();
    m_manager->setDelegate(m_player);
    m_profile->mediaId = "m7";
    m_profile->name = "首登人";
    m_episode->episodeId = "701";
    m_episode->setNum("1");
  }
  // Episode 701 of m7 in clarity "tv", in the task store and not added to the
  // kernel, in the given download state.
  std::shared_ptr<VmpTaskEntity> storeEpisode(int32_t downloadState) {
    auto stored = VmpTaskEntity::create();
    stored->mediaId = "m7";
    stored->episodeId = "701";
    stored->clarityCode = "tv";
    stored->downloadState = downloadState;
    stored->taskState = kTaskStateNotAdded;
    onTaskQueue([&] { VmpTaskManager().addTask(stored); });
    return stored;
  }
  void answerPlayInfo() {
    m_api.answer(FakeWebApi::success(json(R"({"mp4": [{"name": "标清", "code": "tv",
        "infohash": "9F3A1C0D2B4E6F8091A2B3C4D5E6F708192A3B4C", "filename": "a.mp4", "filesize": 100}]})")));
    drain();
  }
  void addReply(int32_t command, int32_t serial, const std::string& hash, int32_t error, int32_t port = 0) {
    auto r = makeReply(command, serial, hash);
    if (command == UI_RESP_ADD_VIRTUAL_TASK) r.mutable_m_add_virtual_task_resp()->set_err_code(error);
    if (command == UI_RESP_ADD_TASK) r.mutable_m_add_task_resp()->set_err_code(error);
    if (command == UI_RESP_ADD_SMALL_VIDEO_TASK) {
      r.mutable_m_add_small_video_task_resp()->set_err_code(error);
      r.mutable_m_add_small_video_task_resp()->set_server_port(port);
    }
    m_kernel->reply(r);
    drain();
  }
  void portReply(int32_t networkOrderPort) {
    auto r = makeReply(UI_RESP_GLOBE_PARAM, 99);
    r.mutable_m_get_globe_param_resp()->set_globe_param(6);
    r.mutable_m_get_globe_param_resp()->set_value(networkOrderPort);
    m_kernel->reply(r);
    drain();
  }

  std::shared_ptr<VmpDownloadPlayTaskManager> m_manager;
  std::shared_ptr<Player> m_player = std::make_shared<Player>();
  std::shared_ptr<VmpEntityMediaProfile> m_profile = std::make_shared<VmpEntityMediaProfile>();
  std::shared_ptr<VmpMediaEpisodeEntity> m_episode = std::make_shared<VmpMediaEpisodeEntity>();
};

TEST_F(PlayTaskManagerTest, AnEpisodeYieldsTheWebServerPortOnTheMainQueue) {
  EXPECT_EQ(m_manager->addPlayTaskWithMediaProfile(m_profile, nullptr, "tv"), nullptr);
  auto task = m_manager->addPlayTaskWithMediaProfile(m_profile, m_episode, "tv");
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->downloadState, kDownloadStateWaiting);
  drain();
  ASSERT_EQ(m_api.count(), 1u);
  EXPECT_EQ(m_api.last().request.requestKey, 97u);
  answerPlayInfo();
  const Calls calls = m_kernel->takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("add_virtual_task|vmp://" + kTvHash + "|auto=4|vt=0|c=|m=m7|ts=100|sz=100|", 0), 0u)
      << calls[0];
  const int32_t serial = *task->addTaskSerialNum();

  addReply(UI_RESP_ADD_VIRTUAL_TASK, serial + 1, kTvHash, 0); // another request's answer
  EXPECT_EQ(task->taskState, kTaskStateNotAdded);
  addReply(UI_RESP_ADD_VIRTUAL_TASK, serial, kTvHash, 1);
  EXPECT_EQ(task->taskState, kTaskStateAdded);
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"get_globe_param|6"}));
  portReply(26658);
  EXPECT_TRUE(m_player->ports.empty()) << "the answer waits for the main queue";
  pump();
  EXPECT_EQ(m_player->ports, (std::vector<int32_t>{8808}));
  EXPECT_TRUE(m_player->onMainThread);

  // A second play on the same manager reuses the port without asking again.
  auto other = std::make_shared<VmpMediaEpisodeEntity>();
  other->episodeId = "702";
  auto second = m_manager->addPlayTaskWithMediaProfile(m_profile, other, "tv");
  drain();
  answerPlayInfo();
  m_kernel->takeCalls();
  addReply(UI_RESP_ADD_VIRTUAL_TASK, *second->addTaskSerialNum(), kTvHash, 0);
  EXPECT_TRUE(m_kernel->takeCalls().empty());
  pump();
  EXPECT_EQ(m_player->ports, (std::vector<int32_t>{8808, 8808}));
}

TEST_F(PlayTaskManagerTest, FailuresReportPortZero) {
  // No hash in the play information: state 5.
  auto task = m_manager->addPlayTaskWithMediaProfile(m_profile, m_episode, "tv");
  drain();
  m_api.answer(FakeWebApi::failure());
  drain();
  EXPECT_EQ(task->downloadState, kDownloadStateNoMediaInfo);
  pump(); // each play is answered before the next is asked for
  // A refused add (code 2, or a negative code): state 6.
  for (const int32_t code : {2, -1}) {
    auto t = m_manager->addPlayTaskWithMediaProfile(m_profile, m_episode, "tv");
    drain();
    answerPlayInfo();
    addReply(UI_RESP_ADD_VIRTUAL_TASK, *t->addTaskSerialNum(), kTvHash, code);
    EXPECT_EQ(t->downloadState, kDownloadStateAddFailed) << code;
    pump();
  }
  // A short video is added only with error code 0, and its reply carries the port.
  auto video = std::make_shared<VmpEntityVideoBaseInfo>();
  video->videoId = "v301";
  video->name = "短片";
  video->duration = "95.5";
  auto v = m_manager->addPlayTaskWithVideo(video, "c1", "tv");
  EXPECT_EQ(v->playDuration, 95.5f);
  drain();
  EXPECT_EQ(m_api.last().request.requestKey, 98u);
  answerPlayInfo();
  // The clip goes to the kernel by the film's hash and its file name alone.
  EXPECT_EQ(m_kernel->takeCalls().back(), "add_small_video_task|" + kTvHash + "|a.mp4");
  addReply(UI_RESP_ADD_SMALL_VIDEO_TASK, *v->addTaskSerialNum(), kTvHash, 1, 9000);
  EXPECT_EQ(v->downloadState, kDownloadStateAddFailed);
  pump();
  EXPECT_EQ(m_player->ports, (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(PlayTaskManagerTest, AFinishedDownloadOnlyAsksForThePortAndProgressRepliesUpdateTheRecord) {
  auto stored = VmpTaskEntity::create();
  stored->mediaId = "m7";
  stored->episodeId = "701";
  stored->hashId = kTvHash;
  stored->mediaSize = 2000;
  stored->downloadState = kDownloadStateFinished;
  stored->taskState = kTaskStateAdded;
  onTaskQueue([&] { VmpTaskManager().addTask(stored); });
  EXPECT_EQ(m_manager->addPlayTaskWithMediaId("m7", "nothing"), nullptr);
  EXPECT_EQ(m_manager->addPlayTaskWithMediaId("m7", "701"), stored);
  drain();
  EXPECT_EQ(m_api.count(), 0u);
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"get_globe_param|6"}));

  for (const auto& [progress, state] : {std::pair{999.9f, kDownloadStateDownloading}, {1000.0f, kDownloadStateFinished}}) {
    stored->downloadState = kDownloadStateDownloading;
    onTaskQueue([&, progress = progress] { m_manager->queryTaskFinished(kTvHash, 10.0f, progress, 0); });
    EXPECT_EQ(stored->downloadState, state) << progress;
  }
  EXPECT_FLOAT_EQ(stored->downloadedSize, 2000.0f);
  onTaskQueue([&] { m_manager->getTaskDownloadPosFinished(kTvHash, 90500.0f); });
  EXPECT_FLOAT_EQ(stored->playAbleDuration(), 1000.0f) << "finished";
  stored->downloadState = kDownloadStateDownloading;
  onTaskQueue([&] { m_manager->getTaskDownloadPosFinished(kTvHash, 90500.0f); });
  EXPECT_FLOAT_EQ(stored->playAbleDuration(), 90.5f);

  // Kernel error 3 (disk full): the kernel task is stopped, state 7, and the
  // player is told to end (with the disk-full notice).
  m_kernel->takeCalls();
  onTaskQueue([&] { m_manager->queryTaskFinished(kTvHash, 0.0f, 500.0f, 3); });
  EXPECT_EQ(stored->downloadState, kDownloadStateNoDiskSpace);
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"manage_task|" + kTvHash + "|2|0"}));
  pump();
  EXPECT_EQ(m_player->ports.back(), 0);
  stored->downloadState = kDownloadStateDownloading;

  // Removing a play whose episode is a download keeps the kernel task.
  m_manager->removePlayTask();
  drain();
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"manage_task|" + kTvHash + "|10|0"}));
  EXPECT_EQ(m_manager->currentPlayTask(), nullptr);
}

TEST_F(PlayTaskManagerTest, APureLivePlayIsDeletedFromTheKernelWhenRemoved) {
  auto live = m_manager->addPlayTaskWithLiveId("cctv1", "综合频道", "c9");
  drain();
  EXPECT_EQ(m_api.last().request.requestKey, 99u);
  m_api.answer(FakeWebApi::success(json(R"({"live": "cctv1", "name": "综合频道", "selected": "1",
      "ts": [{"name": "标清", "definition": "1", "infohash": "AAAABBBBCCCCDDDDEEEEFFFF0000111122223333"}]})")));
  drain();
  const std::string hash = "aaaabbbbccccddddeeeeffff0000111122223333";
  EXPECT_EQ(m_defaults->string_for_key(VmpTaskManager::kSaveTaskKey), hash);
  EXPECT_EQ(m_kernel->takeCalls().back().rfind("add_live_task|vmp://" + hash + "|vt=2|mn=综合频道|", 0), 0u);
  addReply(UI_RESP_ADD_TASK, *live->addTaskSerialNum(), hash, 0);
  portReply(26658);
  pump();
  m_manager->setPlayTaskDownloadPos(12);
  m_manager->removePlayTask();
  drain();
  EXPECT_EQ(m_kernel->takeCalls(),
            (Calls{"get_globe_param|6", "set_mp4_time_pos|" + hash + "|0|12000", "manage_task|" + hash + "|10|0",
                   "manage_task|" + hash + "|2|0", "manage_task|" + hash + "|2|0", "manage_task|" + hash + "|5|0"}));
  EXPECT_EQ(m_defaults->string_for_key(VmpTaskManager::kSaveTaskKey), std::nullopt);
  EXPECT_EQ(m_player->ports, (std::vector<int32_t>{8808}));
}

// A progress reply ends the play only with the kernel's errors 2 (the task
// is gone: added again) and 3 (the disk is full). A channel whose playlist the
// kernel cannot read has no error of its own: its play ends when the player's
// playlist request fails (the movie player's failure on the loopback address).
TEST_F(PlayTaskManagerTest, ALiveTasksProgressWithAnotherErrorLeavesThePlayAlone) {
  auto live = m_manager->addPlayTaskWithLiveId("cctv1", "综合频道", "c9");
  drain();
  m_api.answer(FakeWebApi::success(json(R"({"live": "cctv1", "name": "综合频道", "selected": "1",
      "ts": [{"name": "标清", "definition": "1", "infohash": "AAAABBBBCCCCDDDDEEEEFFFF0000111122223333"}]})")));
  drain();
  const std::string hash = "aaaabbbbccccddddeeeeffff0000111122223333";
  addReply(UI_RESP_ADD_TASK, *live->addTaskSerialNum(), hash, 0);
  m_kernel->takeCalls();
  const std::vector<int32_t> before = m_player->ports;
  for (const int32_t error : {4, 7}) {
    onTaskQueue([&] { m_manager->queryTaskFinished(hash, 5.0f, 0.0f, error); });
    pump();
    EXPECT_EQ(live->downloadState, kDownloadStateWaiting) << error;
    EXPECT_FLOAT_EQ(live->downloadSpeed, 5.0f) << error;
  }
  EXPECT_EQ(m_player->ports, before);
  EXPECT_TRUE(m_kernel->takeCalls().empty());
}

// The kernel lost a playing channel's task (another enumeration removed it):
// the query's "no such task" adds it again as a live task under the same
// hash, so the player's address goes on answering; it is not re-added as a
// film (which would ask the on-demand locator for a live channel).
TEST_F(PlayTaskManagerTest, ALiveTaskTheKernelLostIsAddedAgainAsALiveTask) {
  auto live = m_manager->addPlayTaskWithLiveId("cctv1", "综合频道", "c9");
  drain();
  m_api.answer(FakeWebApi::success(json(R"({"live": "cctv1", "name": "综合频道", "selected": "1",
      "ts": [{"name": "标清", "definition": "1", "infohash": "AAAABBBBCCCCDDDDEEEEFFFF0000111122223333"}]})")));
  drain();
  const std::string hash = "aaaabbbbccccddddeeeeffff0000111122223333";
  addReply(UI_RESP_ADD_TASK, *live->addTaskSerialNum(), hash, 0);
  portReply(26658);
  m_kernel->takeCalls();
  const size_t asked = m_api.count();

  onTaskQueue([&] { m_manager->queryTaskFinished(hash, 0.0f, 0.0f, 2); });
  drain();
  const Calls calls = m_kernel->takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("add_live_task|vmp://" + hash + "|vt=2|mn=综合频道|", 0), 0u) << calls[0];
  EXPECT_EQ(m_api.count(), asked) << "no play information is asked for again";
  addReply(UI_RESP_ADD_TASK, *live->addTaskSerialNum(), hash, 0);
  EXPECT_EQ(live->taskState, kTaskStateAdded);
  EXPECT_EQ(m_manager->currentPlayTask(), live);
}

// The episode that plays is a download record without its hash yet, and the
// download task manager asks for the same record's information while the
// play's request is under way (a slot freed, the download starts). The
// record answers only its latest request; the play, whose request that one
// replaced, still learns from the answer: it adds the task when the hash
// came, and ends with port 0 when it did not, rather than waiting for ever.
TEST_F(PlayTaskManagerTest, APlayWhoseRecordTheDownloadAsksForAgainIsStillAnswered) {
  struct Download : VmpDownloadMediaDelegate {
    int told = 0;
    void reuestMediaDownloadInfoSucess(const std::shared_ptr<VmpTaskEntity>&) override { ++told; }
  };
  for (const bool hashCame : {true, false}) {
    SCOPED_TRACE(hashCame);
    VmpTaskManager::clearLists();
    auto stored = storeEpisode(kDownloadStateWaiting);
    m_player->ports.clear();
    m_kernel->takeCalls();

    ASSERT_EQ(m_manager->addPlayTaskWithMediaId("m7", "701"), stored);
    drain();
    const size_t first = m_api.count() - 1;
    EXPECT_EQ(m_api.call(first).request.requestKey, 97u);
    auto download = std::make_shared<Download>();
    onTaskQueue([&] {
      stored->delegate = download;
      stored->reuestMediaDownloadInfo();
    });
    EXPECT_EQ(m_api.last().request.requestKey, 146u);

    const std::string info = R"({"mp4": [{"name": "标清", "code": "tv",
        "infohash": "9F3A1C0D2B4E6F8091A2B3C4D5E6F708192A3B4C", "filename": "a.mp4", "filesize": 100}]})";
    m_api.call(first).completion(FakeWebApi::success(json(info))); // replaced: not taken
    drain();
    m_api.answer(hashCame ? FakeWebApi::success(json(info)) : FakeWebApi::failure());
    drain();
    EXPECT_EQ(download->told, 1);
    if (hashCame) {
      const Calls calls = m_kernel->takeCalls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].rfind("add_virtual_task|vmp://" + kTvHash, 0), 0u) << calls[0];
      addReply(UI_RESP_ADD_VIRTUAL_TASK, *stored->addTaskSerialNum(), kTvHash, 0);
      if (m_manager->httpPort() < 0) portReply(26658);
    } else {
      EXPECT_EQ(stored->downloadState, kDownloadStateNoMediaInfo);
    }
    pump();
    EXPECT_EQ(m_player->ports, (std::vector<int32_t>{hashCame ? 8808 : 0}));
    m_manager->removePlayTask();
    drain();
  }
}

// The kernel already holds the record when its play information comes in
// (its download was added meanwhile): the play goes on to the port rather
// than waiting for an add answer that never comes.
TEST_F(PlayTaskManagerTest, ARecordTheKernelAlreadyHoldsGoesOnToThePortAfterItsInformation) {
  auto stored = storeEpisode(kDownloadStateDownloading);
  ASSERT_EQ(m_manager->addPlayTaskWithMediaId("m7", "701"), stored);
  drain();
  EXPECT_EQ(m_api.last().request.requestKey, 97u);
  onTaskQueue([&] { stored->taskState = kTaskStateAdded; });
  m_kernel->takeCalls();
  answerPlayInfo();
  EXPECT_EQ(m_kernel->takeCalls(), (Calls{"get_globe_param|6"})) << "no second add";
  portReply(26658);
  pump();
  EXPECT_EQ(m_player->ports, (std::vector<int32_t>{8808}));
}

// A play ends while its add is under way and the kernel answers after: the
// answer is nobody's, and the next play (already the delegate by the time
// the main queue runs) is not told that its task failed.
TEST_F(PlayTaskManagerTest, ALateAddAnswerOfAnEndedPlayIsNotReportedAsAFailure) {
  auto task = m_manager->addPlayTaskWithMediaProfile(m_profile, m_episode, "tv");
  drain();
  answerPlayInfo();
  const int32_t serial = *task->addTaskSerialNum();
  m_manager->removePlayTask();
  drain();
  addReply(UI_RESP_ADD_VIRTUAL_TASK, serial, kTvHash, 0);
  pump();
  EXPECT_TRUE(m_player->ports.empty());
}


// How the stop of one play and the add of the next reach the task queue on
// an episode change: the old play's stop first (the end of a film, an
// auto-next), after the next add (a late stop), two changes in quick
// succession, or the next play ended again before its information came. In
// every order the last play gets its kernel task and its port, the plays
// before it leave no kernel task behind, and nobody is told a failure.
TEST_F(PlayTaskManagerTest, TheLastPlayIsAnsweredWhateverOrderItsPredecessorsStopIn) {
  struct Episode {
    std::string id, hash;
  };
  const std::vector<Episode> episodes = {{"701", kTvHash},
                                         {"702", "1111111111111111111111111111111111111111"},
                                         {"703", "2222222222222222222222222222222222222222"}};
  const auto info = [](const std::string& hash) {
    return FakeWebApi::success(json(R"({"mp4": [{"name": "标清", "code": "tv", "infohash": ")" + hash +
                                     R"(", "filename": "a.mp4", "filesize": 100}]})"));
  };
  const auto episode = [&](size_t i) {
    auto e = std::make_shared<VmpMediaEpisodeEntity>();
    e->episodeId = episodes[i].id;
    e->setNum(std::to_string(i + 1));
    return e;
  };
  // Steps: "add N" asks for episode N, "stop N" is the stop of episode N's
  // play, "info N" answers its play information (the latest request of it).
  const std::vector<std::pair<const char*, std::vector<std::string>>> orders = {
      {"stop, then the next add", {"stop 0", "add 1", "info 1"}},
      {"the next add, then a late stop", {"add 1", "stop 0", "info 1"}},
      {"a late stop after the next information", {"add 1", "info 1", "stop 0"}},
      {"two quick changes", {"stop 0", "add 1", "stop 1", "add 2", "info 1", "info 2"}},
      {"two quick changes, stops late", {"add 1", "stop 0", "add 2", "stop 1", "info 2", "info 1"}},
      {"the next one ends before its information", {"stop 0", "add 1", "stop 1", "info 1", "add 2", "info 2"}},
  };
  for (const auto& [name, steps] : orders) {
    SCOPED_TRACE(name);
    VmpTaskManager::clearLists();
    m_manager = VmpDownloadPlayTaskManager::create();
    m_manager->setDelegate(m_player);
    m_player->ports.clear();
    std::vector<std::shared_ptr<VmpTaskEntity>> records(episodes.size());
    std::vector<size_t> request(episodes.size());
    const auto add = [&](size_t i) {
      records[i] = m_manager->addPlayTaskWithMediaProfile(m_profile, episode(i), "tv");
      drain();
      request[i] = m_api.count() - 1;
    };
    // Episode 0 plays.
    add(0);
    m_api.call(request[0]).completion(info(episodes[0].hash));
    drain();
    addReply(UI_RESP_ADD_VIRTUAL_TASK, *records[0]->addTaskSerialNum(), episodes[0].hash, 0);
    if (m_manager->httpPort() < 0) portReply(26658);
    pump();
    ASSERT_EQ(m_player->ports, (std::vector<int32_t>{8808}));
    m_player->ports.clear();
    m_kernel->takeCalls();

    size_t last = 0;
    for (const auto& step : steps) {
      const size_t i = static_cast<size_t>(step.back() - '0');
      if (step.rfind("add", 0) == 0) {
        add(i);
        last = i;
      } else if (step.rfind("stop", 0) == 0) {
        m_manager->removePlayTask(records[i]);
        drain();
      } else {
        m_api.call(request[i]).completion(info(episodes[i].hash));
        drain();
      }
    }
    // The kernel answers every add it was sent; no add goes out for a play
    // that has ended.
    Calls calls = m_kernel->takeCalls();
    for (size_t i = 1; i < episodes.size(); ++i) {
      if (records[i] && std::any_of(calls.begin(), calls.end(), [&](const std::string& c) {
            return c.rfind("add_virtual_task|vmp://" + episodes[i].hash, 0) == 0;
          })) {
        EXPECT_EQ(i, last) << "a kernel task was added for episode " << i << ", whose play had ended";
        addReply(UI_RESP_ADD_VIRTUAL_TASK, *records[i]->addTaskSerialNum(), episodes[i].hash, 0);
      }
    }
    pump();
    EXPECT_EQ(m_player->ports, (std::vector<int32_t>{8808})) << "the last play is told its port, once";
    EXPECT_EQ(m_manager->currentPlayTask(), records[last]);
    EXPECT_EQ(records[last]->taskState, kTaskStateAdded);
    // The first play's kernel task is deleted, the last one's is not.
    const auto deleted = [&](size_t i) {
      return std::find(calls.begin(), calls.end(), "manage_task|" + episodes[i].hash + "|5|0") != calls.end();
    };
    EXPECT_TRUE(deleted(0));
    EXPECT_FALSE(deleted(last));
    m_manager->removePlayTask(records[last]);
    drain();
  }
}

// The kernel leaves an add or a port query unanswered (the answer was lost
// when the kernel or its transport restarted). The play is told 0, as for a
// refused add, once the command has waited its bound; an answer inside the
// bound is taken; one after it is dropped; and the next play goes through.
TEST_F(PlayTaskManagerTest, AKernelAnswerThatNeverComesEndsThePlayAfterItsBound) {
  struct Case {
    const char* name;
    bool addAnswered;     // else the add is what stays unanswered
    double answerAfter;   // seconds after the lost command; < 0: never
  };
  const double bound = VmpDownloadPlayTaskManager::kKernelAnswerSeconds;
  const Case cases[] = {
      {"the add is never answered", false, -1},
      {"the port query is never answered", true, -1},
      {"the add is answered just in time", false, bound - 0.5},
      {"the port query is answered just in time", true, bound - 0.5},
      {"the add is answered too late", false, bound + 5},
      {"the port query is answered too late", true, bound + 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VmpTaskManager::clearLists();
    m_manager = VmpDownloadPlayTaskManager::create();
    m_manager->setDelegate(m_player);
    m_player->ports.clear();
    auto task = m_manager->addPlayTaskWithMediaProfile(m_profile, m_episode, "tv");
    drain();
    answerPlayInfo();
    if (c.addAnswered) addReply(UI_RESP_ADD_VIRTUAL_TASK, *task->addTaskSerialNum(), kTvHash, 0);
    m_kernel->takeCalls();
    pump();
    const auto answer = [&] {
      if (c.addAnswered) {
        portReply(26658);
      } else {
        addReply(UI_RESP_ADD_VIRTUAL_TASK, *task->addTaskSerialNum(), kTvHash, 0);
        portReply(26658);
      }
      pump();
    };
    const bool inTime = c.answerAfter >= 0 && c.answerAfter < bound;
    if (inTime) {
      m_clock->advance_seconds(c.answerAfter);
      answer();
      EXPECT_EQ(m_player->ports, (std::vector<int32_t>{8808}));
      m_clock->advance_seconds(bound);
      EXPECT_EQ(m_player->ports, (std::vector<int32_t>{8808})) << "no failure after an answer";
      m_manager->removePlayTask(task);
      drain();
      continue;
    }
    m_clock->advance_seconds(bound - 0.5);
    EXPECT_TRUE(m_player->ports.empty()) << "still waiting";
    m_clock->advance_seconds(0.5);
    EXPECT_EQ(m_player->ports, (std::vector<int32_t>{0}));
    if (c.answerAfter >= 0) {
      m_clock->advance_seconds(c.answerAfter - bound);
      answer();
      EXPECT_EQ(m_player->ports, (std::vector<int32_t>{0})) << "a late answer is dropped";
    }

    // The failed play ends; a retry is a new play that gets its port, and
    // the ended play's query, answered while the retry's add is under way,
    // does not start it early.
    m_manager->removePlayTask(task);
    drain();
    auto retry = m_manager->addPlayTaskWithMediaProfile(m_profile, m_episode, "tv");
    drain();
    answerPlayInfo();
    portReply(26658);
    pump();
    EXPECT_EQ(m_player->ports, (std::vector<int32_t>{0})) << "the retry's add is not answered yet";
    addReply(UI_RESP_ADD_VIRTUAL_TASK, *retry->addTaskSerialNum(), kTvHash, 0);
    if (m_manager->httpPort() < 0) portReply(26658);
    pump();
    EXPECT_EQ(m_player->ports, (std::vector<int32_t>{0, 8808}));
    m_clock->advance_seconds(2 * bound);
    EXPECT_EQ(m_player->ports, (std::vector<int32_t>{0, 8808}));
    m_manager->removePlayTask(retry);
    drain();
  }
}

// A user's case for the bound: the kernel's transport fails while a play's
// add is under way. The next command (here a statistics report) restarts
// the kernel, which says hello and enumerates again, but the add it had
// been given is gone with its answer: without the bound the player would
// show "loading" for good; with it the play fails after 20 s and can be
// retried.
TEST_F(PlayTaskManagerTest, AKernelRestartedUnderAnAddEndsThePlayAfterTheBound) {
  m_manager = VmpDownloadPlayTaskManager::create();
  m_manager->setDelegate(m_player);
  m_player->ports.clear();
  auto task = m_manager->addPlayTaskWithMediaProfile(m_profile, m_episode, "tv");
  drain();
  answerPlayInfo();
  pump();
  const auto sent = m_kernel->takeCalls();
  ASSERT_FALSE(sent.empty());
  ASSERT_EQ(sent.back().rfind("add_virtual_task|", 0), 0u) << sent.back();
  m_kernel->failed = true;
  onTaskQueue([&] { bridge()->reportSth("http://stats/report?x=1"); });
  m_kernel->reply(makeReply(UI_RESP_HELLO));
  m_kernel->reply(enumReply(0));
  drain();
  const auto restarted = m_kernel->takeCalls();
  EXPECT_NE(std::find(restarted.begin(), restarted.end(), "kernel_restart"), restarted.end());
  pump();
  m_clock->advance_seconds(VmpDownloadPlayTaskManager::kKernelAnswerSeconds - 0.5);
  EXPECT_TRUE(m_player->ports.empty());
  m_clock->advance_seconds(0.5);
  EXPECT_EQ(m_player->ports, (std::vector<int32_t>{0})) << "the play waited for an answer that cannot come";
  m_manager->removePlayTask(task);
  drain();
}

} // namespace download_play_task_manager_test
