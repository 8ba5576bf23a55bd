#pragma once
// Stateless operations over the favourites table, for callers that do not
// go through the favourites manager: insert or update, delete, look up,
// count, and the last update-check time kept in the favourites folder.
// Writes are queued on the database queue; reads wait for it.
// Any thread except a block on the database queue.

#include "app/CommonService/Database/VMCollectItemDataBaseEntity.h"
#include "app/CommonService/Database/VMDBServiceBase.h"
#include "app/CommonService/Database/VmpDbRow.h"
#include "app/CommonService/Database/VmpSqlValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VMDBServiceCollect : public VMDBServiceBase {
public:
  static void insertOrUpdateDataToTable(const VMCollectItemDataBaseEntity& item);
  static void insertToTable(const VMCollectItemDataBaseEntity& item);
  static void updateToTable(const VMCollectItemDataBaseEntity& item);
  static void deleteOneRecordWithMid(const std::string& mid);
  static bool isExistingRecord(const std::string& mid);
  static std::vector<VMCollectItemDataBaseEntity> querryAllRecords();
  static std::int64_t countAllRecords();
  static void updateTableWithMidIsNew(const std::string& mid, bool isNew);
  static void updateTableWithMidIsEnd(const std::string& mid, const std::string& isEnd);
  static void updateTableWithMidIsNewAndUpdateInfo(const std::string& mid, bool isNew, const std::string& updateInfo);
  static bool writeLastTime(const std::string& text);
  static std::optional<std::string> readLastTime();

  // The statements and the row reader the favourites manager shares.
  static VmpSqlStatement insertStatement(const VMCollectItemDataBaseEntity& item);
  static VmpSqlStatement loadStatement();
  static VMCollectItemDataBaseEntity itemFromRow(const VmpDbRow& row);
  static std::string lastTimeFilePath();
};
