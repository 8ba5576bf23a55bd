/*
 * Stores play history in one table, where a row is found by a key joined from the media id and its
 * model. Writing goes through an existence check that picks update or insert; an insert and a full
 * load both trim the table to the limit by start time. Reading cuts the model's prefix off the key
 * again and builds the display name. Queries wait for writes queued earlier, so a count or a load
 * made after a write takes it into account.
 */
#include "app/CommonService/Database/VMDBServiceHistory.h"

#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/Database/VmpDbSchema.h"

#include <cstdio>

namespace {

const std::string kTable = VmpDbSchema::kPlayHistory;

// Writes six decimals: 12.5 becomes "12.500000". The buffer size bounds the output, so a huge
// value is cut short and does not overrun it.
std::string durationText(double seconds) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lf", seconds);
  return buffer;
}

// The fourteen values stand in the order of the column list in insertOneHistoryItem, and both must
// change together. A missing serialindex is stored as an empty text, so it reads back as set but
// empty.
std::vector<VmpSqlValue> rowValues(const VMHistoryData& d) {
  return {d.serialID,
          VMDBServiceHistory::combatMediaId(d.mid, d.mediaModel),
          d.mediaName,
          d.mediaModel,
          d.mtype,
          d.poster,
          d.still,
          d.playPositionTime,
          d.mediaRate,
          d.startPlayTime,
          durationText(d.mediaDuration),
          d.playRateName,
          d.serialindex.value_or(""),
          d.serialTitle};
}

} // namespace

// Undoes the joining of prefix and id by length alone; the prefix text itself is not compared.
// With a three-character prefix, "abc12" gives "12", while "abc" gives an empty id.
std::string VMDBServiceHistory::mediaId(const std::string& key, const std::string& model) {
  const size_t prefix = mediaIDPrefixByMediaModel(model).size();
  // A stored key shorter than its model's prefix (a row written by hand or
  // by an older layout): cutting the prefix off threw, out of the history
  // screen's load.
  if (key.empty() || key.size() <= prefix) return {};
  return key.substr(prefix);
}

std::int32_t VMDBServiceHistory::historyCount() {
  const auto rows =
      VmpDBManager::sharedInstance()->executeQuery("select count(mediaID) as mediaIdCount from " + kTable);
  return rows.empty() ? 0 : rows.front().intForColumn("mediaIdCount");
}

// With three rows over the limit the offset is 3, so the fourth oldest row gives the cutoff and
// the three before it are deleted. The comparison is strict: rows sharing the cutoff time stay,
// and the table can then remain above the limit.
void VMDBServiceHistory::deleteOldHistory() {
  const std::int32_t n = historyCount();
  if (n <= kHistoryLimit) return;
  // The (n - 99)-th oldest row's time: rows older than it go.
  const auto rows = VmpDBManager::sharedInstance()->executeQuery(VmpSqlStatement(
      "select startPlaytime from " + kTable + " order by startPlaytime limit 1 offset ?",
      {static_cast<std::int64_t>(n - kHistoryLimit)}));
  // The count and this query are separate, so the table may have shrunk in between and leave no
  // row at that offset.
  if (rows.empty()) return;
  VmpDBManager::sharedInstance()->execTableUpdate(
      VmpSqlStatement("delete from " + kTable + " where startPlaytime<?", {rows.front().stringForColumn("startPlaytime")}));
}

VMHistoryData VMDBServiceHistory::historyDataWithQueryResult(const VmpDbRow& row) {
  VMHistoryData d;
  // Must be read before the id, because mediaId needs the model to know how much to cut off.
  d.mediaModel = row.stringForColumn("mediaModel");
  d.mid = mediaId(row.stringForColumn("mediaID"), d.mediaModel);
  d.mtype = row.stringForColumn("mediaType");
  d.poster = row.stringForColumn("poster");
  d.still = row.stringForColumn("still");
  const std::string name = row.stringForColumn("mediaName");
  // Outside micro videos the name is joined with the serial title: "Show" and "Part 2" give
  // "Show-Part 2", while two equal texts are shown once. For a micro video serialTitle is not
  // filled in.
  if (!isMicroVideo(d.mediaModel)) {
    d.serialTitle = row.stringForColumn("serialTitle");
    d.mediaName = (name == d.serialTitle) ? name : name + "-" + d.serialTitle;
  } else {
    d.mediaName = name;
  }
  d.mediaRate = row.stringForColumn("playRate");
  d.playRateName = row.stringForColumn("playRateName");
  d.serialID = row.stringForColumn("serialID");
  d.serialindex = row.stringForColumn("serialindex");
  d.playPositionTime = row.stringForColumn("playPositionTime");
  d.startPlayTime = row.stringForColumn("startPlaytime");
  d.mediaDuration = static_cast<float>(row.doubleForColumn("mediaDuration"));
  return d;
}

// Trims first, then loads newest first. The limit in the query still matters, since rows with
// equal start times can survive the trim.
std::vector<VMHistoryData> VMDBServiceHistory::getHistoryInfo() {
  deleteOldHistory();
  const auto rows = VmpDBManager::sharedInstance()->executeQuery(
      VmpSqlStatement("select * from " + kTable + " ORDER BY startPlayTime DESC limit ?",
                      {static_cast<std::int64_t>(kHistoryLimit)}));
  std::vector<VMHistoryData> out;
  for (const auto& row : rows) out.push_back(historyDataWithQueryResult(row));
  return out;
}

// An empty id or model gives nullopt without a query.
std::optional<VMHistoryData> VMDBServiceHistory::getOneHistoryItem(const std::string& id, const std::string& model) {
  if (id.empty() || model.empty()) return std::nullopt;
  const auto rows = VmpDBManager::sharedInstance()->executeQuery(
      VmpSqlStatement("select * from " + kTable + " where mediaID=?", {combatMediaId(id, model)}));
  if (rows.empty()) return std::nullopt;
  return historyDataWithQueryResult(rows.back());
}

// Looks for the joined key, so the same id under a model with another prefix does not count as
// used.
bool VMDBServiceHistory::isUsedInHistoryTableWithMid(const std::string& id, const std::string& model) {
  return !VmpDBManager::sharedInstance()
              ->executeQuery(VmpSqlStatement("select * from " + kTable + " WHERE mediaID=?", {combatMediaId(id, model)}))
              .empty();
}

bool VMDBServiceHistory::isUsedInHistoryTableWithSerialid(const std::string& serialId) {
  return !VmpDBManager::sharedInstance()
              ->executeQuery(VmpSqlStatement("select * from " + kTable + " WHERE serialID=?", {serialId}))
              .empty();
}

// Trims after the insert; the count inside waits for the queue and so includes the new row. The
// returned true is fixed and says nothing about the outcome of the write.
bool VMDBServiceHistory::insertOneHistoryItem(const VMHistoryData& data) {
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      "INSERT INTO " + kTable +
          "(serialID, mediaID, mediaName, mediaModel, mediaType, poster, still, playPositionTime, playRate, "
          "startPlaytime, mediaDuration, playRateName, serialindex, serialTitle) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      rowValues(data)));
  deleteOldHistory();
  return true;
}

// mediaID only selects the row and is not in the set list, so its value is bound last, after the
// thirteen others. No trim is needed, as an update adds no row.
bool VMDBServiceHistory::upDataHistoryData(const VMHistoryData& d) {
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement(
      "update " + kTable +
          " SET mediaName = ?, mediaModel = ?, mediaType = ?, poster = ?, still = ?, playRate =?, playRateName =?, "
          "serialID =?, serialindex =?, serialTitle =?, playPositionTime =?, startPlaytime =?, mediaDuration =? "
          "WHERE mediaID=?",
      {d.mediaName, d.mediaModel, d.mtype, d.poster, d.still, d.mediaRate, d.playRateName, d.serialID,
       d.serialindex.value_or(""), d.serialTitle, d.playPositionTime, d.startPlayTime, durationText(d.mediaDuration),
       combatMediaId(d.mid, d.mediaModel)}));
  return true;
}

// Both branches use the key joined from mid and mediaModel, so playing another part of the same
// media overwrites its row instead of adding one.
bool VMDBServiceHistory::upDataOrInsertHistoryData(const VMHistoryData& data) {
  if (isUsedInHistoryTableWithMid(data.mid, data.mediaModel)) return upDataHistoryData(data);
  return insertOneHistoryItem(data);
}

bool VMDBServiceHistory::deleteOneHistoryItem(const std::string& id, const std::string& model) {
  VmpDBManager::sharedInstance()->execTableUpdate(
      VmpSqlStatement("DELETE FROM " + kTable + " WHERE mediaID=?", {combatMediaId(id, model)}));
  return true;
}

bool VMDBServiceHistory::deleteAllHistory() {
  VmpDBManager::sharedInstance()->execTableUpdate(VmpSqlStatement("DELETE FROM " + kTable));
  return true;
}
