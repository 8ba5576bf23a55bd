// The task store over the Media table: lists and collections in memory, rows
// across a restart, and the user-defaults slot of the live play task.

#include "app/Download/VmpDownloadTestSupport.h"
#include "app/Download/VmpTaskUtility.h"
#include "app/Utility/VMUtility_File.h"

using namespace vmp_test;

namespace {

// The fixture calls m_store on the task queue but reads the lists through static calls of
// VmpTaskManager. The lists are therefore not tied to the m_store object, and relaunch has to
// empty them itself.
class TaskStoreTest : public BridgeTest {
protected:
  static std::shared_ptr<VmpTaskEntity> task(const std::string& media, const std::string& episode, int32_t state,
                                             const std::string& num = "1") {
    auto t = VmpTaskEntity::create();
    t->mediaId = media;
    t->mediaName = "剧'" + media; // a quote must survive the row
    t->episodeId = episode;
    t->setEpisodeNum(num);
    // Gives 40 characters, the length of an info hash: "e1" becomes thirty-nine 'a' and a '1'.
    // Episodes ending in the same character share a hash, and an empty episode is not allowed
    // because back() needs a character.
    t->hashId = std::string(39, 'a') + episode.back();
    t->mediaSize = 1000;
    t->downloadProgress = 500;
    t->downloadedSize = 500;
    t->downloadState = state;
    t->taskState = kTaskStateAdded;
    t->clarityCode = "hd";
    return t;
  }
  // Saves in the order given within one block on the queue. The order counts when the download
  // limit is reached, because an earlier task takes the place that a later one then lacks.
  void saveAll(const std::vector<std::shared_ptr<VmpTaskEntity>>& tasks) {
    onTaskQueue([&] {
      for (const auto& t : tasks)
        m_store.saveTask(t);
    });
    settle();
  }
  // A new launch: a new database manager over the file and a fresh load.
  void relaunch() {
    restartStore();
    // Emptied before the load, so whatever the lists hold afterwards came from rows and not from
    // the objects the test still keeps.
    VmpTaskManager::clearLists();
    onTaskQueue([&] { m_store.loadAllTasks(); });
  }
  VmpTaskManager m_store;
};

TEST_F(TaskStoreTest, TasksComeBackFromTheMediaTableAfterARestart) {
  // Has to be set before the save: with room for one download, the second task saved as
  // downloading must be made to wait.
  VmpTaskUtility::setMaxDownloadNumber(1);
  auto running = task("m1", "e1", kDownloadStateDownloading);
  auto second = task("m1", "e2", kDownloadStateDownloading, "2");
  auto done = task("m2", "e3", kDownloadStateFinished);
  auto paused = task("m2", "e4", kDownloadStatePaused);
  saveAll({running, second, done, paused});
  // The test reads its own object here, so saveTask is expected to change the state of the entity
  // it was given, not just its place in a list.
  EXPECT_EQ(second->downloadState, kDownloadStateWaiting) << "the store was full";
  EXPECT_EQ(VmpTaskManager::getDownloadingTasks(), (VmpTaskManager::Tasks{running}));

  // A second task of an episode that has a row stays in memory only.
  auto duplicate = task("m3", "e1", kDownloadStatePaused);
  // The episode id alone decides: "e1" already has a row under m1, so the different media m3 does
  // not earn the duplicate a row. In memory it counts as the fifth task.
  saveAll({duplicate});
  EXPECT_EQ(VmpTaskManager::getAllTasks().size(), 5u);

  relaunch();
  const auto all = VmpTaskManager::getAllTasks();
  // Four rows for five tasks: the duplicate is lost with the lists, and its collection m3 with it.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(VmpTaskManager::getCollectionTaskWithMediaId("m3"), nullptr);
  auto loaded = VmpTaskManager::getTasksWithMediaId("m1");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0]->mediaName, "剧'm1");
  EXPECT_EQ((*loaded)[0]->downloadedSize, 500.0f);
  EXPECT_EQ((*loaded)[1]->downloadState, kDownloadStateWaiting) << "its row keeps 1 and the full store sorts it again";
  EXPECT_EQ(VmpTaskManager::getDownloadFinishedTasks().size(), 1u);
  EXPECT_EQ(VmpTaskManager::getPausedTasks().size(), 1u);
  // m2 holds one finished and one paused task, and the collection as a whole counts as paused.
  EXPECT_EQ(VmpTaskManager::getCollectionTaskWithMediaId("m2")->downloadState(), VmpCollectionTask::kPaused);
  EXPECT_FALSE(VmpTaskManager::getTaskError());
  // Four loaded tasks with a downloadedSize of 500 add up to 2000, which is then divided by 1024
  // three times.
  EXPECT_DOUBLE_EQ(VmpTaskManager::allDownloadTaskCaptity(), 2000.0 / (1024.0 * 1024.0 * 1024.0));
}

TEST_F(TaskStoreTest, StateChangesReachTheRowsAndTheCollections) {
  auto t = task("m1", "e1", kDownloadStateWaiting);
  saveAll({t});
  // Recording starts after the save and before the queue block, so the single entry expected below
  // belongs to the four calls in that block.
  auto& seen = record(VmpTaskManager::kRefreshUINotification);
  onTaskQueue([&] {
    m_store.startTask(t);
    // The progress is set on the entity first, because updateDownloadProgress receives only the
    // task and no number.
    t->downloadProgress = 1000;
    m_store.updateDownloadProgress(t);
    m_store.downloadTaskFinished(t);
    m_store.notifyUIRefresh(t);
  });
  settle();
  EXPECT_EQ(VmpTaskManager::getDownloadFinishedTasksWithMediaId("m1")->size(), 1u);
  EXPECT_TRUE(VmpTaskManager::allTaskDownloadFinished());

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].object.object_as<VmpTaskEntity>(), t);

  relaunch();
  // These are entities built from rows, not the object t, so the checks below prove that the state
  // and progress were written to the database.
  auto back = VmpTaskManager::getAllTasks();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->downloadState, kDownloadStateFinished);
  EXPECT_EQ(back[0]->downloadProgress, 1000.0f);
  EXPECT_EQ(back[0]->playAbleDuration(), 1000.0f);

  onTaskQueue([&] { m_store.downloadTaskFailed(back[0], kDownloadStateNoDiskSpace); });
  EXPECT_EQ(back[0]->errorCodeText, "磁盘空间不足,清理空间后点击下载重试");
}

TEST_F(TaskStoreTest, DeletingTheLastTaskOfAMediaDropsItsCollection) {
  auto a = task("m1", "e1", kDownloadStatePaused);
  auto b = task("m2", "e2", kDownloadStatePaused);
  saveAll({a, b});
  // An unknown media gives no list at all, which callers can tell apart from an empty one.
  EXPECT_EQ(VmpTaskManager::getTasksWithMediaId("none"), std::nullopt);
  onTaskQueue([&] { m_store.deleteTask(a); });
  EXPECT_EQ(VmpTaskManager::getCollectionTaskWithMediaId("m1"), nullptr);
  EXPECT_EQ(VmpTaskManager::getAllCollectionTasks().size(), 1u);
  EXPECT_EQ(m_store.findTaskWithMediaId("m2", "e2"), b);
  EXPECT_EQ(m_store.findTaskWithHashId(b->hashId), b);
  // One row is left of two, so deleteTask removed the row of a as well as its entry in the lists.
  EXPECT_EQ(count("Media"), 1);

  // Subtracting more than was counted never shows a negative total.
  auto collection = VmpTaskManager::getCollectionTaskWithMediaId("m2");
  std::vector<std::string> deleted;
  onTaskQueue([&] {
    // The callback receives the task being deleted, so the test can note which episodes went.
    m_store.deleteCollectionTaskForPad(collection, [&](const auto& t) { deleted.push_back(t->episodeId); });
  });
  EXPECT_EQ(deleted, (std::vector<std::string>{"e2"}));
  EXPECT_GE(VmpTaskManager::allDownloadTaskCaptity(), 0.0);
  EXPECT_TRUE(VmpTaskManager::getAllTasks().empty());
}

TEST_F(TaskStoreTest, TheLivePlaySlotDeletesALeftoverFolderAtStart) {
  onTaskQueue([&] { m_store.deleteTaskFromUserDefaults(nullptr); }); // empty slot: nothing
  // This task is never passed to saveTask; the user-defaults slot is the only record of it.
  auto live = task("l", "e9", kDownloadStateWaiting);
  const std::string folder = VmpTaskUtility::getDownloadFileSavePath(live->hashId);
  ASSERT_TRUE(VMUtility_File::createDirectory(folder));
  onTaskQueue([&] { m_store.saveTaskToUserDefaults(live); });
  EXPECT_EQ(m_defaults->string_for_key(VmpTaskManager::kSaveTaskKey), live->hashId);
  // No task is passed, so the folder has to be found from the stored hash alone, as after a launch
  // that has lost the object.
  onTaskQueue([&] { m_store.deleteTaskFromUserDefaults(nullptr); });
  EXPECT_FALSE(VMUtility_File::fileExistsAtPath(folder));
  EXPECT_EQ(m_defaults->string_for_key(VmpTaskManager::kSaveTaskKey), std::nullopt);

  // A slot value that is not a folder name deletes nothing.
  const std::string outside = m_home.file("keep");
  ASSERT_TRUE(VMUtility_File::createDirectory(outside));
  // The value contains '/', which VmpTaskUtility::isPlainFolderName turns down.
  m_defaults->set(VmpTaskManager::kSaveTaskKey, "../../../keep");
  onTaskQueue([&] { m_store.deleteTaskFromUserDefaults(nullptr); });
  EXPECT_TRUE(VMUtility_File::fileExistsAtPath(outside));
}

// A list sorts ascending by the field the key names, equal values keep
// their order; a key that names no field changes nothing.
TEST(TaskStoreSort, SortTaskArrayOrdersByTheKeysField) {
  const auto make = [](const std::string& episode, const std::string& num, double added) {
    auto t = VmpTaskEntity::create();
    t->episodeId = episode;
    t->setEpisodeNum(num);
    t->addTimeInterval = added;
    return t;
  };
  // Each field orders the four differently, and ties are built in: b and c share the number "2", a
  // and d share the time 3. For addTimeInterval the times 1, 2, 3, 3 give "bcad", with a still
  // ahead of d.
  const VmpTaskManager::Tasks original{make("a", "10", 3), make("b", "2", 1), make("c", "2", 2), make("d", "1", 3)};
  const auto order = [](const VmpTaskManager::Tasks& tasks) {
    std::string out;
    for (const auto& t : tasks)
      out += t->episodeId;
    return out;
  };
  const struct {
    const char* key;
    const char* order;
  } cases[] = {
      {"episodeNumForInt", "dbca"}, // 1, 2, 2, 10 as numbers
      {"episodeNum", "dabc"},       // "1", "10", "2", "2" as text
      {"addTimeInterval", "bcad"},
      {"episodeId", "abcd"},
      {"noSuchField", "abcd"},
  };
  for (const auto& c : cases) {
    // Each case sorts a fresh copy. Otherwise the order left by one key would decide the ties of
    // the next, and "noSuchField" would not start from "abcd".
    auto tasks = original;
    VmpTaskManager::sortTaskArray(tasks, c.key);
    EXPECT_EQ(order(tasks), c.order) << c.key;
  }
}

} // namespace
