#pragma once
// Carries the download tasks of earlier versions, kept in the table
// LocalMedia of the same database, over into the Media table, once. Runs at
// every start, inside the task store's load and before the Media table is
// read: when LocalMedia exists, its rows become task records, are inserted
// into Media and the old table is dropped.
//
// Rows that cannot become tasks are dropped: an unfinished local HLS copy
// (taskType 2, state other than 4) loses its folder too; a kernel task
// (taskType 1) whose p2pVmpUrl names no info hash keeps its folder.
//
// Nothing is lost on a failure: the inserts and the drop form one
// transaction. A row whose episode already has a Media row keeps that row
// (the duplicate is skipped); any other failure (a read error, a failed
// insert, a failed drop) rolls back and leaves LocalMedia for the next start.
//
// Threads: loadAllTasks runs synchronously on the database queue from the
// task queue; the other operations take the connection of that block.

#include "app/CommonService/Database/VmpDatabase.h"
#include "app/Download/VmpTaskEntity.h"

#include <memory>
#include <string>
#include <vector>

class VmpPadOldTaskManager {
public:
  static constexpr const char* kOldTableName = "LocalMedia";

  // The whole migration, on the shared database manager. Answers whether the
  // old table is gone afterwards (true too when there was none).
  bool loadAllTasks();
  // The same on a connection (the database queue's block).
  bool migrate(VmpDatabase& db);

  bool isExistOldTable(VmpDatabase& db);
  // Fills oldAllTasks; a failed read leaves what was read and answers it.
  VmpDbStatus queryOldTaskFromDatabase(VmpDatabase& db);
  // Inserts every record in order; a duplicate episode is skipped, any other
  // failure stops and is answered.
  VmpDbStatus moveOldTaskToNewDatabase(VmpDatabase& db);
  VmpDbStatus deleteOldDatabaseTable(VmpDatabase& db);
  // The same insert the task store makes for a new task.
  static VmpSqlStatement getInsertTaskToDatabaseSql(const std::shared_ptr<VmpTaskEntity>& task);
  // "tv" 流畅, "dvd" 标清, "hd" 高清, "super_dvd" 超清; any other code leaves
  // the name as it is.
  static void setClarityName(const std::shared_ptr<VmpTaskEntity>& task);

  const std::vector<std::shared_ptr<VmpTaskEntity>>& oldAllTasks() const { return m_oldAllTasks; }

private:
  std::shared_ptr<VmpTaskEntity> taskFromRow(const VmpDbRow& row);

  std::vector<std::shared_ptr<VmpTaskEntity>> m_oldAllTasks;
};
