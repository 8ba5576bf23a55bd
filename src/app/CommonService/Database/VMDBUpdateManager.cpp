/*
 * Moves a whole database to the current layout. Four table updaters run one after another, then
 * the legacy file and the tables that are neither on the kept list nor owned by an updater are
 * removed, missing tables are created, and the version is recorded. The version is written last,
 * so a run cut short before that point is repeated by the next call.
 */
#include "app/CommonService/Database/VMDBUpdateManager.h"

#include "app/CommonService/Database/VMDBTableUpdateBase.h"
#include "app/CommonService/Database/VmpDbSchema.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMUtility_File.h"
#include "app/Utility/VMUtility_SystemInfo.h"
#include "app/Utility/VmpAppStores.h"

#include <algorithm>

// App type 1 keeps LocalMedia and every other type keeps the three VM tables, so the legacy tables
// of the other kind are dropped when the file has them. The updaters' own tables are not listed
// here; updateDataBase adds them.
std::vector<std::string> VMDBUpdateManager::keptTables(int appType) {
  std::vector<std::string> keep;
  if (appType == 1) {
    keep.push_back("LocalMedia");
  } else {
    keep.insert(keep.end(), {"VMDownloadInfo", "VMMediaInfo", "VMMediaSerialInfo"});
  }
  keep.insert(keep.end(), {VmpDbSchema::kLiveOrder, VmpDbSchema::kSubscribe, VmpDbSchema::kChannelList});
  return keep;
}

void VMDBUpdateManager::updateDataBase() { updateDataBase(VmpDBManager::sharedInstance(), VmpAppStores::defaults()); }

void VMDBUpdateManager::updateDataBase(const std::shared_ptr<VmpDBManager>& db,
                                       platform::foundation::UserDefaults& defaults) {
  const auto stored = defaults.string_for_key(VmpDbSchema::kVersionKey);
  // With no version stored the comparison fails and the full run follows.
  if (stored == VmpDbSchema::kCurrentVersion) return;
  std::vector<std::string> keep = keptTables(VMUtility_SystemInfo::currentAppType());
  std::vector<std::unique_ptr<VMDBTableUpdateBase>> updaters;
  updaters.push_back(std::make_unique<VmpDBTableUpdateDownloadList>(db, stored, VmpDbSchema::kCurrentVersion));
  updaters.push_back(std::make_unique<VmpBTableUpdatePlayHistory>(db, stored, VmpDbSchema::kCurrentVersion));
  updaters.push_back(std::make_unique<VMDBTableUpdateCollect>(db, stored, VmpDbSchema::kCurrentVersion));
  updaters.push_back(std::make_unique<VMDBTableUpdateAdvtMaterial>(db, stored, VmpDbSchema::kCurrentVersion));
  for (auto& updater : updaters) {
    updater->tableUpdate();
    // Without this the clean-up below would drop the tables that were just updated.
    keep.push_back(updater->getTableName());
  }
  deleteUnUsedDBs();
  deleteUnUsedTables(db, keep);
  // Tables of the current layout that the file lacked are made now.
  db->createTables();
  defaults.set(VmpDbSchema::kVersionKey, std::string(VmpDbSchema::kCurrentVersion));
  defaults.synchronize();
}

void VMDBUpdateManager::deleteUnUsedDBs() {
  VMUtility_File::deleteFile(VMLocalFilePathManager::sharedInstance()->oldDataBaseFilePath());
}

void VMDBUpdateManager::deleteUnUsedTables(const std::shared_ptr<VmpDBManager>& db,
                                           const std::vector<std::string>& keep) {
  // The read waits its turn behind the updaters' queued work, so it lists the tables as they stand
  // after the rebuilds.
  const auto rows = db->executeQuery(VmpSqlStatement("select name from sqlite_master where type='table'"));
  std::vector<VmpSqlStatement> drops;
  for (const auto& row : rows) {
    const std::string name = row.stringForColumn("name");
    if (name.rfind("sqlite_", 0) == 0) continue; // SQLite's own tables cannot be dropped
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    // Table names come from the file itself; quote them as identifiers.
    std::string quoted = "\"";
    // A quote inside a quoted SQL identifier is written twice: the name a"b becomes "a""b".
    for (char c : name) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    drops.emplace_back("DROP TABLE " + quoted);
  }
  // All drops share one transaction, and a file with nothing to drop queues none.
  if (!drops.empty()) db->execTableUpdateArrayWithTransaction(std::move(drops));
}
