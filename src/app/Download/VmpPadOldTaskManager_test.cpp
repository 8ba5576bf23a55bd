// Carrying the older LocalMedia table over into Media at the store's load:
// which rows become tasks and how, what happens to folders, and that a pass
// that fails loses nothing and a pass that succeeded is not repeated.

#include "app/Download/VmpDownloadTestSupport.h"
#include "app/Download/VmpPadOldTaskManager.h"
#include "app/Download/VmpTaskUtility.h"
#include "app/Utility/VMUtility_File.h"

#include <filesystem>

using namespace vmp_test;

namespace pad_old_task_manager_test {

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// The members follow the column order of the LocalMedia table, because insert binds them by
// position without naming columns.
struct OldRow {
  std::string serialID, taskName, serialIndex, mediaName, mediaID, imageUrl, bitRate;
  int64_t mediaSize;
  double downloadSize;
  int taskType, downloadState;
  std::string hashId, p2pVmpUrl;
};

class MigrationTest : public BridgeTest {
protected:
  // Each test starts with an empty table in the old layout, so a first load always has something
  // to migrate and drop.
  MigrationTest() {
    exec("CREATE TABLE LocalMedia (serialID VARCHAR PRIMARY KEY, taskName VARCHAR, serialIndex VARCHAR, "
         "mediaName VARCHAR, mediaID VARCHAR, imageUrl VARCHAR, bitRate VARCHAR, mediaSize INTEGER, "
         "downloadSize DOUBLE, taskType INTEGER, downloadState INTEGER, hashId VARCHAR, p2pVmpUrl VARCHAR)");
  }
  void exec(const VmpSqlStatement& statement) {
    VmpDbStatus status;
    m_db->synInDatabase([&](VmpDatabase& db) { status = db.update(statement); });
    // A failed ASSERT leaves only this helper, not the calling test, so the message carries the
    // statement to show where it went wrong.
    ASSERT_TRUE(status.ok()) << status.message << " in " << statement.sql;
  }
  void insert(const OldRow& r) {
    exec(VmpSqlStatement("INSERT INTO LocalMedia VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         {r.serialID, r.taskName, r.serialIndex, r.mediaName, r.mediaID, r.imageUrl, r.bitRate,
                          r.mediaSize, r.downloadSize, static_cast<int64_t>(r.taskType),
                          static_cast<int64_t>(r.downloadState), r.hashId, r.p2pVmpUrl}));
  }
  static std::string folder(const std::string& name) {
    return VmpTaskUtility::getDownloadFileDocumentSavePath() + "/" + name;
  }
  // Imitates an application start: the task lists are static and would otherwise carry over, so
  // they are cleared before a new manager loads on the task queue.
  void load() {
    VmpTaskManager::clearLists();
    onTaskQueue([] { VmpTaskManager().loadAllTasks(); });
  }
  // Media rows as "episodeId|hashId|addState|downloadState|progress|playable|clarityName|episodeName".
  std::vector<std::string> mediaRows() {
    std::vector<std::string> out;
    // Sorting by episode makes the comparison independent of insertion order, and the casts below
    // drop fractions from progress and duration.
    for (const auto& row : m_db->executeQuery("SELECT * FROM Media ORDER BY episodeId")) {
      out.push_back(row.stringForColumn("episodeId") + "|" + row.stringForColumn("hashId") + "|" +
                    std::to_string(row.intForColumn("addState")) + "|" +
                    std::to_string(row.intForColumn("downloadState")) + "|" +
                    std::to_string(static_cast<int>(row.doubleForColumn("downloadProgress"))) + "|" +
                    std::to_string(static_cast<int>(row.doubleForColumn("playableDuration"))) + "|" +
                    row.stringForColumn("clarityName") + "|" + row.stringForColumn("episodeName"));
    }
    return out;
  }
  bool oldTableExists() {
    return !m_db->executeQuery("SELECT name FROM sqlite_master WHERE name = 'LocalMedia'").empty();
  }
};

TEST_F(MigrationTest, OldRowsBecomeTasksOnceAndUnusableOnesAreDropped) {
  // A row of this episode already exists in Media: it is kept as it is.
  VmpMediaTaskRecord kept;
  // Shares its episode with the old row e6, so that row's insert must run into the duplicate case
  // and leave the name "kept" standing.
  kept.episodeId = "e6";
  kept.hashId = kHash;
  kept.mediaId = "m9";
  kept.episodeName = "kept";
  kept.downloadState = 2;
  kept.addState = 1;
  exec(VmpMediaTableStatements::insert(kept));
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF01234567";
  // The hash in the URL is in upper case and differs from the stored name "oldfolder", so the row
  // shows that the URL's hash wins and is put into lower case. The doubled quotes stay doubled
  // because the text is bound as a parameter.
  insert({"e1", "第1集 'it''s'", "1", "剧", "m1", "http://img/1.jpg", "hd", 1000, 1000.0, 1, 4, "oldfolder",
          "vmp://" + upper + "|auto=4|vt=0"});
  // A kernel task whose URL yields no hash cannot become a task; its row goes but its folder
  // stays.
  insert({"e2", "no hash", "2", "剧", "m1", "", "tv", 1000, 0, 1, 2, "nohash", "http://not-a-task"});
  insert({"e3", "hls done", "3", "剧", "m1", "", "super_dvd", 2000, 2000.0, 2, 4, "hlsdone", ""});
  insert({"e4", "hls part", "4", "剧", "m1", "", "dvd", 2000, 10.0, 2, 2, "hlspart", ""});
  // Two gaps in one row: a size of 0 must give progress 0 instead of a division by zero, and "4k"
  // is not a known clarity code, so the name stays empty.
  insert({"e5", "no size", "5", "剧", "m1", "", "4k", 0, 50.0, 1, 2, "sizeless", "vmp://" + upper});
  insert({"e6", "duplicate", "6", "剧", "m1", "", "tv", 10, 5.0, 1, 2, "dup", "vmp://" + upper});
  // An unfinished local copy takes the path that deletes folders, here with a name that would
  // point at the parent directory.
  insert({"e7", "escape", "7", "剧", "m1", "", "tv", 10, 5.0, 2, 1, "..", ""});
  for (const char* name : {"oldfolder", "hlsdone", "hlspart", "nohash"})
    write_file(folder(name) + "/piece", "x");

  load();
  EXPECT_FALSE(oldTableExists());
  // Rows e2, e4 and e7 are missing because they were dropped. For e1 the progress is 1000 * 1000 /
  // 1000 = 1000, and its playable value is 1000 because state 4 means finished.
  const std::vector<std::string> expected{
      "e1|" + kHash + "|1|4|1000|1000|高清|第1集 'it''s'",
      "e3|hlsdone|2|4|1000|1000|超清|hls done",
      "e5|" + kHash + "|1|2|0|0||no size",
      "e6|" + kHash + "|1|2|0|0||kept",
  };
  EXPECT_EQ(mediaRows(), expected);
  EXPECT_TRUE(VMUtility_File::fileExistsAtPath(folder("oldfolder")));
  EXPECT_TRUE(VMUtility_File::fileExistsAtPath(folder("hlsdone")));
  EXPECT_TRUE(VMUtility_File::fileExistsAtPath(folder("nohash"))) << "a dropped kernel task keeps its folder";
  EXPECT_FALSE(VMUtility_File::fileExistsAtPath(folder("hlspart"))) << "an unfinished copy is deleted";
  EXPECT_TRUE(VMUtility_File::fileExistsAtPath(VmpTaskUtility::getDownloadFileDocumentSavePath()))
      << "a stored name of '..' deletes nothing";

  // The store read the migrated rows; the kernel task keeps the folder of its old name.
  ASSERT_EQ(VmpTaskManager::getAllTasks().size(), 4u);
  const auto kernelTask = VmpTaskManager().findTaskWithMediaId("m1", "e1");
  ASSERT_NE(kernelTask, nullptr);
  EXPECT_EQ(kernelTask->taskState, kTaskStateAdded);
  EXPECT_EQ(kernelTask->mediaPoster, "http://img/1.jpg");
  EXPECT_EQ(kernelTask->episodeNum(), "1");
  const auto copy = VmpTaskManager().findTaskWithMediaId("m1", "e3");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->taskState, kTaskStateLocalHls);
  // The entity built from the row held a full path, and the store gives back the same one for the
  // hashId "hlsdone".
  EXPECT_EQ(copy->localDirName, folder("hlsdone"));

  // A second start finds no old table and changes nothing.
  load();
  EXPECT_EQ(mediaRows(), expected);
  EXPECT_EQ(VmpTaskManager::getAllTasks().size(), 4u);
}

TEST_F(MigrationTest, AFailedPassKeepsTheOldTableForTheNextStart) {
  // The fixture's table has no rows, yet it still counts as a migration: nothing is inserted and
  // the table is dropped.
  EXPECT_TRUE(VmpPadOldTaskManager().loadAllTasks()) << "an empty old table migrates";
  EXPECT_FALSE(oldTableExists());
  EXPECT_TRUE(VmpPadOldTaskManager().loadAllTasks()) << "no old table: nothing to do";

  // The pass above removed the fixture's table, so it is created again for the failing case.
  exec("CREATE TABLE LocalMedia (serialID VARCHAR PRIMARY KEY, taskName VARCHAR, serialIndex VARCHAR, "
       "mediaName VARCHAR, mediaID VARCHAR, imageUrl VARCHAR, bitRate VARCHAR, mediaSize INTEGER, "
       "downloadSize DOUBLE, taskType INTEGER, downloadState INTEGER, hashId VARCHAR, p2pVmpUrl VARCHAR)");
  insert({"e1", "one", "1", "剧", "m1", "", "tv", 100, 50.0, 1, 2, "f1", "vmp://" + kHash});
  insert({"e2", "two", "2", "剧", "m1", "", "dvd", 100, 100.0, 2, 4, "f2", ""});
  // Inserts into a missing Media table fail for a reason other than a duplicate.
  exec("ALTER TABLE Media RENAME TO MediaAside");
  // The first insert fails, so the drop is never reached and the transaction is rolled back; both
  // old rows must still be there.
  EXPECT_FALSE(VmpPadOldTaskManager().loadAllTasks());
  EXPECT_TRUE(oldTableExists());
  EXPECT_EQ(count("LocalMedia"), 2);

  exec("ALTER TABLE MediaAside RENAME TO Media");
  load();
  EXPECT_FALSE(oldTableExists());
  // With Media back under its name, the next start moves both rows. For e1 the progress is 50 *
  // 1000 / 100 = 500 with nothing playable, as state 2 is unfinished; e2 is complete and gets 1000
  // for both.
  EXPECT_EQ(mediaRows(), (std::vector<std::string>{"e1|" + kHash + "|1|2|500|0|流畅|one", "e2|f2|2|4|1000|1000|标清|two"}));
}

} // namespace pad_old_task_manager_test
