/*
 * Holds the table definitions as one list of name and CREATE statement pairs, built on first use
 * and shared by its callers. A lookup by name walks the same list, so a table added there is found
 * by both routes. The service and statement classes spell these column names out in their own SQL,
 * so renaming a column here means changing them too.
 */
#include "app/CommonService/Database/VmpDbSchema.h"

// Each table has a single text primary key, with NOT NULL spelled out because SQLite otherwise
// accepts NULL in such keys. IF NOT EXISTS makes a statement harmless to repeat, but also means
// that an edited text doesn't change a table that already exists. The table name stands both in
// the constant and inside the SQL, and the two must agree. SQLite doesn't enforce lengths such as
// VARCHAR(200); the declared type only steers how values are converted on storing, so numbers put
// into a VARCHAR column are kept as text.
const std::vector<VmpDbTable>& VmpDbSchema::tables() {
  // Never destroyed: the database queue's thread is not joined and may still
  // create tables while static destructors run at exit.
  static const auto* const kTables = new std::vector<VmpDbTable>{
      {kChannelList,
       "CREATE TABLE IF NOT EXISTS VMChannelListV2 (channelId VARCHAR(100) PRIMARY KEY NOT NULL, "
       "code VARCHAR(64) Default '', templateType VARCHAR(64) Default '', name VARCHAR(64) Default '', "
       "icon1 VARCHAR, icon2 VARCHAR, icon3 VARCHAR, icon4 VARCHAR, url VARCHAR, isDrag VARCHAR(10) Default '', "
       "isCommon VARCHAR(10) Default '', isAudit VARCHAR(10) Default '', indexId INTEGER Default 0, "
       "streamplay VARCHAR(10) Default '', dataType VARCHAR(10) Default '')"},
      {kCollect,
       "CREATE TABLE IF NOT EXISTS VMCollectInformation (mid VARCHAR(200) PRIMARY KEY NOT NULL, "
       "createTime VARCHAR, updateInfo VARCHAR, mediaName VARCHAR, mediaType VARCHAR, programType VARCHAR, "
       "mediaModel VARCHAR, isEnd VARCHAR, picture VARCHAR, isNew INTEGER)"},
      {kLiveOrder,
       "CREATE TABLE IF NOT EXISTS VMLiveOrder (programid VARCHAR(200) PRIMARY KEY NOT NULL, liveid VARCHAR, "
       "livename VARCHAR, timestamp VARCHAR, endtimestamp VARCHAR, time VARCHAR, name VARCHAR, status VARCHAR)"},
      {kSubscribe,
       "CREATE TABLE IF NOT EXISTS VmpSubscribeInformation (sid VARCHAR(200) PRIMARY KEY NOT NULL, name VARCHAR, "
       "icon VARCHAR, background1 VARCHAR, background2 VARCHAR, aword VARCHAR, subscribe_num VARCHAR, "
       "create_time VARCHAR, update_time VARCHAR)"},
      {kAdvtMaterial,
       "CREATE TABLE IF NOT EXISTS AdvtMaterial (url VARCHAR PRIMARY KEY NOT NULL, time DOUBLE, length LONG, "
       "checkSum VARCHAR, width INTEGER, height INTEGER)"},
      {kPlayHistory,
       "CREATE TABLE IF NOT EXISTS VmpPlayerHistory_1_0 (mediaID VARCHAR(50) PRIMARY KEY NOT NULL, "
       "mediaName VARCHAR(200) Default '', mediaModel VARCHAR(10), mediaType VARCHAR(10), still VARCHAR(300), "
       "poster VARCHAR(300), playRate VARCHAR(300), playRateName VARCHAR(300), serialID VARCHAR(40), "
       "serialindex VARCHAR(300), serialTitle VARCHAR(200) Default '', playPositionTime VARCHAR(64), "
       "startPlaytime VARCHAR(300), mediaDuration VARCHAR(300))"},
      {kMedia,
       "CREATE TABLE IF NOT EXISTS Media (episodeId VARCHAR(200) PRIMARY KEY NOT NULL, hashId VARCHAR(200) Default '', "
       "mediaId VARCHAR(200) Default '', mediaName VARCHAR Default '', mediaSize DOUBLE Default 0, "
       "mediaStill VARCHAR Default '', mediaPoster VARCHAR Default '', clarityName VARCHAR(64) Default '', "
       "clarityCode VARCHAR(64) Default '', channelId VARCHAR Default '', localDirName VARCHAR Default '', "
       "episodeNum VARCHAR(200) Default '', episodeName VARCHAR Default '', downloadProgress DOUBLE Default 0, "
       "downloadState INTEGER Default 0, addState INTEGER Default 0, playableDuration DOUBLE Default 0)"},
  };
  return *kTables;
}

// Compares the contents of the names exactly, case included: "Media" is found, "media" is not,
// although SQLite itself would treat both as the same table. Callers need to check for the empty
// result before running it.
std::string VmpDbSchema::createSql(const std::string& table) {
  for (const auto& t : tables())
    if (table == t.name) return t.createSql;
  return {};
}
