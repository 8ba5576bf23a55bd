/*
 * Keeps favourites in one table keyed by mid, and the last check time in a separate file. Each
 * table method builds a bound statement and gives it to the shared database manager; the full load
 * goes through loadStatement and itemFromRow, which have to agree on column names. The narrow
 * updates change one or two columns and leave the rest of the row alone. The check time never
 * touches the database.
 */
#include "app/CommonService/Database/VMDBServiceCollect.h"

#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/Database/VmpDbSchema.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "platform/AtomicFile.h"

namespace {
const std::string kDbServiceCollectTable = VmpDbSchema::kCollect;
}

// The ten values follow the column list by position, with picture last. isNew is a bool in the
// entity and is stored as 1 or 0.
VmpSqlStatement VMDBServiceCollect::insertStatement(const VMCollectItemDataBaseEntity& i) {
  return VmpSqlStatement(
      "INSERT INTO " + kDbServiceCollectTable +
          "(mid, createTime, updateInfo, mediaName, mediaType, programType, mediaModel, isNew, "
          "isEnd, picture) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {i.mid, i.createTime, i.updateInfo, i.mediaName, i.mediaType, i.programType, i.mediaModel,
       static_cast<std::int64_t>(i.isNew ? 1 : 0), i.isEnd, i.picture});
}

// Newest first by createTime. Columns are listed by name, so a field added to itemFromRow must be
// added here too.
VmpSqlStatement VMDBServiceCollect::loadStatement() {
  return VmpSqlStatement("select mid, createTime, picture, updateInfo, isNew, isEnd, mediaName, "
                         "mediaType, programType, "
                         "mediaModel from " +
                         kDbServiceCollectTable + " ORDER BY createTime DESC");
}

// Looks values up by name, so the order in the select does not matter. Any isNew other than 0
// reads as true.
VMCollectItemDataBaseEntity VMDBServiceCollect::itemFromRow(const VmpDbRow& row) {
  VMCollectItemDataBaseEntity i;
  i.mid = row.stringForColumn("mid");
  i.createTime = row.stringForColumn("createTime");
  i.picture = row.stringForColumn("picture");
  i.updateInfo = row.stringForColumn("updateInfo");
  i.isNew = row.intForColumn("isNew") != 0;
  i.isEnd = row.stringForColumn("isEnd");
  i.mediaName = row.stringForColumn("mediaName");
  i.mediaType = row.stringForColumn("mediaType");
  i.programType = row.stringForColumn("programType");
  i.mediaModel = row.stringForColumn("mediaModel");
  return i;
}

// The lookup waits for the database queue, so an insert of the same mid queued earlier is seen and
// this call becomes an update.
void VMDBServiceCollect::insertOrUpdateDataToTable(const VMCollectItemDataBaseEntity& item) {
  if (isExistingRecord(item.mid)) {
    updateToTable(item);
  } else {
    insertToTable(item);
  }
}

void VMDBServiceCollect::insertToTable(const VMCollectItemDataBaseEntity& item) {
  VmpDBManager::sharedInstance()->execTableUpdate(insertStatement(item));
}

// mid is bound twice, first for the set list and last for the where clause, which makes eleven
// values for eleven marks. When no row has that mid, nothing changes and no row is added.
void VMDBServiceCollect::updateToTable(const VMCollectItemDataBaseEntity& i) {
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      "update " + kDbServiceCollectTable +
          " SET mid =?, createTime =?, updateInfo =?, mediaName =?, mediaType =?, programType =?, "
          "mediaModel =?, isNew =?, isEnd = ?, picture = ? WHERE mid = ?",
      {i.mid, i.createTime, i.updateInfo, i.mediaName, i.mediaType, i.programType, i.mediaModel,
       static_cast<std::int64_t>(i.isNew ? 1 : 0), i.isEnd, i.picture, i.mid}));
}

void VMDBServiceCollect::deleteOneRecordWithMid(const std::string& mid) {
  VmpDBManager::sharedInstance()->execTableUpdate(
      VmpSqlStatement("DELETE FROM " + kDbServiceCollectTable + " WHERE mid =?", {mid}));
}

bool VMDBServiceCollect::isExistingRecord(const std::string& mid) {
  return !VmpDBManager::sharedInstance()
              ->executeQuery(VmpSqlStatement(
                  "select * from " + kDbServiceCollectTable + " WHERE mid=?", {mid}))
              .empty();
}

std::vector<VMCollectItemDataBaseEntity> VMDBServiceCollect::querryAllRecords() {
  std::vector<VMCollectItemDataBaseEntity> out;
  for (const auto& row : VmpDBManager::sharedInstance()->executeQuery(loadStatement())) out.push_back(itemFromRow(row));
  return out;
}

// COUNT(*) yields one row even for an empty table, so the empty check covers a query that gave no
// result. The count has no alias and is read by its index.
std::int64_t VMDBServiceCollect::countAllRecords() {
  const auto rows = VmpDBManager::sharedInstance()->executeQuery("select COUNT(*) from " +
                                                                 kDbServiceCollectTable);
  return rows.empty() ? 0 : rows.front().intForColumnIndex(0);
}

// Changes the flag alone, so the caller needs only the mid and cannot overwrite other columns with
// stale values.
void VMDBServiceCollect::updateTableWithMidIsNew(const std::string& mid, bool isNew) {
  VmpDBManager::sharedInstance()->execTableUpdate(
      VmpSqlStatement("update " + kDbServiceCollectTable + " SET isNew = ?  where mid = ?",
                      {static_cast<std::int64_t>(isNew ? 1 : 0), mid}));
}

void VMDBServiceCollect::updateTableWithMidIsEnd(const std::string& mid, const std::string& isEnd) {
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      "update " + kDbServiceCollectTable + " SET  isEnd = ? where mid = ?", {isEnd, mid}));
}

// Sets both columns in one statement, so a reader never sees the new flag beside the old text. The
// column is spelled updateinfo here, which SQL treats as the same name as updateInfo.
void VMDBServiceCollect::updateTableWithMidIsNewAndUpdateInfo(const std::string& mid, bool isNew,
                                                              const std::string& updateInfo) {
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      "update " + kDbServiceCollectTable + " SET isNew = ?, updateinfo = ? WHERE mid = ?",
      {static_cast<std::int64_t>(isNew ? 1 : 0), updateInfo, mid}));
}

// Asks for the folder on each call, before the path is built, so that reading and writing can both
// come first.
std::string VMDBServiceCollect::lastTimeFilePath() {
  auto paths = VMLocalFilePathManager::sharedInstance();
  paths->createCollectDirectory();
  return paths->collectPathWithFileName("config");
}

bool VMDBServiceCollect::writeLastTime(const std::string& text) {
  return platform::foundation::AtomicFile::write(lastTimeFilePath(), text);
}

// A missing file and an empty one both give nullopt, so writing an empty text has the effect of
// clearing the stored time.
std::optional<std::string> VMDBServiceCollect::readLastTime() {
  auto text = platform::foundation::AtomicFile::read(lastTimeFilePath());
  if (!text || text->empty()) return std::nullopt;
  return text;
}
