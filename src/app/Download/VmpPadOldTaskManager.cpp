/*
 * Moves rows of an old download table into the current one inside a single transaction. migrate
 * checks that the old table exists, turns its rows into task entities held in m_oldAllTasks,
 * inserts those and drops the table, each step running only if the one before succeeded. The drop
 * must stay last, since until then the old rows are the only record of tasks not yet inserted.
 */
#include "app/Download/VmpPadOldTaskManager.h"

#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/Database/VmpMediaTableStatements.h"
#include "app/Download/VmpTaskManager.h"
#include "app/Download/VmpTaskUtility.h"
#include "app/Utility/VMUtility_File.h"

#include <sqlite3.h>

#include <array>
#include <utility>

namespace {

// Old layout: taskType 1 a kernel task, 2 a local HLS copy in its own folder.
constexpr int32_t kOldKernelTask = 1;
constexpr int32_t kOldHlsCopy = 2;

// SQLite's extended result codes keep the primary code in the low byte: a primary key conflict is
// 1555, and 1555 & 0xff is 19, SQLITE_CONSTRAINT.
bool isDuplicate(const VmpDbStatus& status) { return (status.code & 0xff) == SQLITE_CONSTRAINT; }

} // namespace

bool VmpPadOldTaskManager::loadAllTasks() {
  bool done = false;
  // The block may capture done by reference because the call returns only after the block has run.
  VmpDBManager::sharedInstance()->synInDatabase([this, &done](VmpDatabase& db) { done = migrate(db); });
  return done;
}

bool VmpPadOldTaskManager::migrate(VmpDatabase& db) {
  if (!isExistOldTable(db)) return true;
  // Without this, a second pass on the same object would insert the records of an earlier pass
  // again.
  m_oldAllTasks.clear();
  // One transaction, rolled back on any failure: a pass whose moves failed
  // half way (a full disk) still dropped the old table, and the downloads
  // not yet moved were lost.
  if (!db.beginTransaction().ok()) return false;
  // The folders of unfinished HLS copies go while reading; were the pass to
  // fail, the next one skips those rows again, so nothing is left half done.
  bool ok = queryOldTaskFromDatabase(db).ok() && moveOldTaskToNewDatabase(db).ok() &&
            deleteOldDatabaseTable(db).ok();
  if (ok) ok = db.commit().ok();
  // This covers a failed commit too, so the connection is not left inside an open transaction.
  if (!ok) db.rollback();
  return ok;
}

bool VmpPadOldTaskManager::isExistOldTable(VmpDatabase& db) {
  return !db.rows(VmpSqlStatement("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?",
                                  {std::string(kOldTableName)}))
              .empty();
}

VmpDbStatus VmpPadOldTaskManager::queryOldTaskFromDatabase(VmpDatabase& db) {
  VmpDbRows rows;
  const VmpDbStatus status = db.query(VmpSqlStatement(std::string("SELECT * FROM ") + kOldTableName), rows);
  for (const auto& row : rows)
    if (auto task = taskFromRow(row)) m_oldAllTasks.push_back(std::move(task));
  return status;
}

std::shared_ptr<VmpTaskEntity> VmpPadOldTaskManager::taskFromRow(const VmpDbRow& row) {
  std::string hash = row.stringForColumn("hashId");
  // The folder is found from the stored hashId before a kernel task's hash is replaced below, so
  // the task still points at the directory where its data lies.
  const std::string folder = VmpTaskUtility::findDownloadFileSavePath(hash);
  const int32_t taskType = row.intForColumn("taskType");
  const int32_t downloadState = row.intForColumn("downloadState");
  if (taskType == kOldHlsCopy && downloadState != kDownloadStateFinished) {
    // The name comes from a table row; one such as ".." would lead out of the download folder, so
    // only a plain name reaches the deletion. The row is dropped either way.
    if (VmpTaskUtility::isPlainFolderName(hash)) VMUtility_File::deleteFile(folder);
    return nullptr;
  }
  if (taskType == kOldKernelTask) {
    const auto fromUrl = VmpTaskUtility::p2pHashIDFromVmpUrl(row.stringForColumn("p2pVmpUrl"));
    if (!fromUrl) return nullptr;
    hash = *fromUrl;
  }
  auto task = VmpTaskEntity::create();
  task->episodeId = row.stringForColumn("serialID");
  task->episodeName = row.stringForColumn("taskName");
  task->setEpisodeNum(row.stringForColumn("serialIndex"));
  task->mediaName = row.stringForColumn("mediaName");
  task->mediaId = row.stringForColumn("mediaID");
  task->mediaPoster = row.stringForColumn("imageUrl");
  task->clarityCode = row.stringForColumn("bitRate");
  task->mediaSize = row.longForColumn("mediaSize");
  // Progress is counted in thousandths: a downloadSize of 50 with a mediaSize of 100 gives 50 *
  // 1000 / 100 = 500.
  task->downloadedSize = static_cast<float>(row.doubleForColumn("downloadSize"));
  // Without a size there is no ratio; such a row keeps progress 0.
  task->downloadProgress =
      task->mediaSize > 0 ? task->downloadedSize * 1000.0f / static_cast<float>(task->mediaSize) : 0.0f;
  task->taskState = taskType;
  task->hashId = hash;
  task->downloadState = downloadState;
  task->setPlayAbleDuration(downloadState == kDownloadStateFinished ? 1000.0f : 0.0f);
  task->localDirName = folder;
  setClarityName(task);
  return task;
}

VmpDbStatus VmpPadOldTaskManager::moveOldTaskToNewDatabase(VmpDatabase& db) {
  for (const auto& task : m_oldAllTasks) {
    const VmpDbStatus status = db.update(getInsertTaskToDatabaseSql(task));
    // A duplicate leaves the existing Media row as it is and the loop goes on; another error ends
    // the pass and makes migrate roll back.
    if (!status.ok() && !isDuplicate(status)) return status;
  }
  return VmpDbStatus::success();
}

VmpDbStatus VmpPadOldTaskManager::deleteOldDatabaseTable(VmpDatabase& db) {
  // SQLite includes DROP TABLE in the transaction, so a rollback brings the table and its rows
  // back.
  return db.update(VmpSqlStatement(std::string("DROP TABLE ") + kOldTableName));
}

VmpSqlStatement VmpPadOldTaskManager::getInsertTaskToDatabaseSql(const std::shared_ptr<VmpTaskEntity>& task) {
  return VmpMediaTableStatements::insert(VmpTaskManager::recordOf(*task));
}

void VmpPadOldTaskManager::setClarityName(const std::shared_ptr<VmpTaskEntity>& task) {
  static constexpr std::array<std::pair<const char*, const char*>, 4> kNames{
      {{"tv", "流畅"}, {"dvd", "标清"}, {"hd", "高清"}, {"super_dvd", "超清"}}};
  for (const auto& [code, name] : kNames)
    if (task->clarityCode == code) task->clarityName = name;
}
