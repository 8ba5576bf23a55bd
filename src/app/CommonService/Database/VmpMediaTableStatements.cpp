/*
 * Builds the SQL for the Media table and turns its rows back into task records; nothing is
 * executed here. Each builder pairs a fixed text with values in placeholder order, and the caller
 * runs the result on the database. Task updates select their row by episodeId, while the picture
 * update goes by mediaId. A record written by insert comes back through loadAll and taskFromRow.
 */
#include "app/CommonService/Database/VmpMediaTableStatements.h"

#include <cmath>

// Scales, rounds to the nearest whole number and scales back: 0.456 becomes 45.6, then 46, then
// 0.46. Halves round away from zero.
double VmpMediaTableStatements::twoDecimals(double value) { return std::round(value * 100.0) / 100.0; }

// There is no ORDER BY, so callers can't rely on the order of the tasks.
VmpSqlStatement VmpMediaTableStatements::loadAll() { return VmpSqlStatement("SELECT * FROM Media"); }

// The values must stay in the order of the column list, since binding goes by position alone. The
// cast cuts off a fraction of the size, 1024.9 becoming 1024, while progress and playable duration
// are bound as the record holds them. episodeId is the primary key, so a second insert of the same
// id is refused and the first row stays.
VmpSqlStatement VmpMediaTableStatements::insert(const VmpMediaTaskRecord& t) {
  return VmpSqlStatement(
      "INSERT INTO Media(episodeId, hashId, mediaId, mediaName, mediaSize, mediaStill, mediaPoster, clarityName, "
      "clarityCode, channelId, localDirName, episodeNum, episodeName, downloadProgress, downloadState, addState, "
      "playableDuration) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {t.episodeId, t.hashId, t.mediaId, t.mediaName, static_cast<std::int64_t>(t.mediaSize), t.mediaStill,
       t.mediaPoster, t.clarityName, t.clarityCode, t.channelId, t.localDirName, t.episodeNum, t.episodeName,
       t.downloadProgress, static_cast<std::int64_t>(t.downloadState), static_cast<std::int64_t>(t.addState),
       t.playableDuration});
}

VmpSqlStatement VmpMediaTableStatements::remove(const std::string& episodeId) {
  return VmpSqlStatement("DELETE FROM Media WHERE episodeId == ?", {episodeId});
}

// Touches only these four columns, so progress and states written by the other statements survive.
// episodeId is bound last because its placeholder is in the WHERE clause.
VmpSqlStatement VmpMediaTableStatements::storeDetails(const VmpMediaTaskRecord& t) {
  return VmpSqlStatement(
      "UPDATE Media SET hashId = ?, mediaSize = ?, clarityName = ?, localDirName = ? WHERE episodeId == ?",
      {t.hashId, static_cast<std::int64_t>(t.mediaSize), t.clarityName, t.localDirName, t.episodeId});
}

VmpSqlStatement VmpMediaTableStatements::storeProgress(const std::string& episodeId, double progress,
                                                       double playableDuration) {
  // Rounding happens here, so callers pass raw figures: a progress of 33.337 is stored as 33.34.
  return VmpSqlStatement("UPDATE Media SET downloadProgress = ?, playableDuration = ? WHERE episodeId == ?",
                         {twoDecimals(progress), twoDecimals(playableDuration), episodeId});
}

VmpSqlStatement VmpMediaTableStatements::storeDownloadState(const std::string& episodeId, std::int32_t state) {
  return VmpSqlStatement("UPDATE Media SET downloadState = ? WHERE episodeId == ?",
                         {static_cast<std::int64_t>(state), episodeId});
}

VmpSqlStatement VmpMediaTableStatements::storeAddState(const std::string& episodeId, std::int32_t state) {
  return VmpSqlStatement("UPDATE Media SET addState = ? WHERE episodeId == ?",
                         {static_cast<std::int64_t>(state), episodeId});
}

// Takes a media id, not an episode id, and can therefore change several rows at once; mediaPoster
// is left alone.
VmpSqlStatement VmpMediaTableStatements::storePicture(const std::string& mediaId, const std::string& still) {
  return VmpSqlStatement("UPDATE Media SET mediaStill = ? WHERE mediaId == ?", {still, mediaId});
}

// Reads by column name, so the column order that SELECT * delivers doesn't matter. A NULL or
// missing column becomes an empty text or 0 instead of an error. A new column needs a line here as
// well as in insert.
VmpMediaTaskRecord VmpMediaTableStatements::taskFromRow(const VmpDbRow& row) {
  VmpMediaTaskRecord t;
  t.episodeId = row.stringForColumn("episodeId");
  t.hashId = row.stringForColumn("hashId");
  t.mediaId = row.stringForColumn("mediaId");
  t.mediaName = row.stringForColumn("mediaName");
  t.mediaSize = row.doubleForColumn("mediaSize");
  t.mediaStill = row.stringForColumn("mediaStill");
  t.mediaPoster = row.stringForColumn("mediaPoster");
  t.clarityName = row.stringForColumn("clarityName");
  t.clarityCode = row.stringForColumn("clarityCode");
  t.channelId = row.stringForColumn("channelId");
  t.localDirName = row.stringForColumn("localDirName");
  t.episodeNum = row.stringForColumn("episodeNum");
  t.episodeName = row.stringForColumn("episodeName");
  t.downloadProgress = row.doubleForColumn("downloadProgress");
  t.downloadState = row.intForColumn("downloadState");
  t.addState = row.intForColumn("addState");
  t.playableDuration = row.doubleForColumn("playableDuration");
  return t;
}
