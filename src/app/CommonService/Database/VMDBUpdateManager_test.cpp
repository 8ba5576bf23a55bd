/*
 * Runs the migration over a hand-built older layout, over tables that already match, and over rows
 * that break the new table's key; one more test checks statement parsing and column comparison
 * alone. Results are read partly through m_db and partly with the sqlite3 tool. Because the
 * migration only queues its writes, each run is followed by waitUntilIdle() before anything is
 * checked.
 */
#include "app/CommonService/Database/VMDBUpdateManager.h"

#include "app/CommonService/Database/VMDBTableUpdateBase.h"
#include "app/CommonService/Database/VmpDbSchema.h"
#include "app/CommonService/Database/VmpDbTestSupport.h"

#include <gtest/gtest.h>

namespace {

class MigrationTest : public vmp_test::DbTest {
protected:
  // An older file: history with an extra column, favourites and ad materials
  // with fewer, the download table missing a column, the bookings and sites
  // of the current layout, a legacy download table and a forgotten table.
  void writeOldLayout() {
    // The block uses the handle it is given: a waiting call on m_db from inside a block on the
    // database queue is not allowed.
    m_db->synInDatabase([](VmpDatabase& db) {
      // These tables already exist in the current layout, so they have to go before the CREATE
      // statements below can reuse their names.
      for (const char* t : {"Media", "VmpPlayerHistory_1_0", "VMCollectInformation", "AdvtMaterial"})
        ASSERT_TRUE(db.update(std::string("DROP TABLE ") + t).ok());
      // The order matters, as each insert needs its table. The '' in the numeric length column and
      // the NULLs in mediaSize and downloadState are there to try the copy of empty non-text
      // values.
      const char* statements[] = {
          "CREATE TABLE VmpPlayerHistory_1_0 (mediaID VARCHAR(50) PRIMARY KEY NOT NULL, mediaName VARCHAR(200), "
          "mediaModel VARCHAR(10), startPlaytime VARCHAR(300), languageType VARCHAR, mediaDuration VARCHAR(300))",
          "INSERT INTO VmpPlayerHistory_1_0 VALUES('media-1', 'it''s 第一', 'media', '2015-01-01 10:00:00', 'zh', '12')",
          "INSERT INTO VmpPlayerHistory_1_0 VALUES('media-2', NULL, 'media', '2015-01-01 11:00:00', 'en', NULL)",
          "CREATE TABLE VMCollectInformation (mid VARCHAR(200) PRIMARY KEY NOT NULL, createTime VARCHAR, "
          "mediaName VARCHAR, isNew INTEGER)",
          "INSERT INTO VMCollectInformation VALUES('m1', '1.0', '收藏', 1)",
          "INSERT INTO VMCollectInformation VALUES('m2', '2.0', 'b', '')",
          "CREATE TABLE AdvtMaterial (url VARCHAR PRIMARY KEY NOT NULL, time DOUBLE, length LONG)",
          "INSERT INTO AdvtMaterial VALUES('http://a', 1.5, '')",
          "CREATE TABLE Media (episodeId VARCHAR(200) PRIMARY KEY NOT NULL, hashId VARCHAR(200), mediaSize DOUBLE, "
          "downloadState INTEGER)",
          "INSERT INTO Media VALUES('e1', 'h', 100, 2)",
          "INSERT INTO Media VALUES('e2', 'h2', NULL, NULL)",
          "INSERT INTO VMLiveOrder(programid, name) VALUES('p1', 'n')",
          "INSERT INTO VmpSubscribeInformation(sid, name) VALUES('s1', 'n')",
          "INSERT INTO VMChannelListV2(channelId) VALUES('c1')",
          "CREATE TABLE LocalMedia (id INTEGER)",
          "INSERT INTO LocalMedia VALUES(1)",
          "CREATE TABLE Forgotten (x INTEGER)",
      };
      for (const char* s : statements) ASSERT_TRUE(db.update(s).ok()) << s;
    });
  }
  // Maps each table name to its row count, so one comparison shows both a dropped table (key
  // missing) and an emptied one (count 0).
  std::map<std::string, std::int64_t> counts() {
    std::map<std::string, std::int64_t> out;
    for (const auto& row : m_db->executeQuery("select name from sqlite_master where type='table'"))
      out[row.stringForColumn("name")] = count(row.stringForColumn("name"));
    return out;
  }
  std::string schema() { return sqlite3("'.schema'"); }
};

} // namespace

// Every row is kept but the favourites', whose table of another layout is
// recreated empty; a second run changes nothing.
TEST_F(MigrationTest, OldLayoutKeepsEveryRowButTheFavouritesAndASecondRunChangesNothing) {
  writeOldLayout();
  vmp_test::write_file(VMLocalFilePathManager::sharedInstance()->oldDataBaseFilePath(), "old");
  // The expected result is the state before the run with two changes: Forgotten disappears and the
  // favourites drop to 0 rows. LocalMedia stays in the map, and keptTables lists it for app type 1
  // only, so the expectation rests on that type.
  auto before = counts();
  before.erase("Forgotten");
  before["VMCollectInformation"] = 0;
  VMDBUpdateManager::updateDataBase(m_db, *m_defaults);
  m_db->waitUntilIdle();
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(m_defaults->string_for_key("DATABASE_VERSION_KEY"), "4.0");
  EXPECT_FALSE(std::filesystem::exists(VMLocalFilePathManager::sharedInstance()->oldDataBaseFilePath()));
  // SQLite stores the statement without "IF NOT EXISTS". "CREATE TABLE IF NOT EXISTS" is 26
  // characters long, so replacing the first 26 with "CREATE TABLE" gives the text that
  // sqlite_master holds.
  for (const char* t : {"Media", "VmpPlayerHistory_1_0", "VMCollectInformation", "AdvtMaterial"})
    EXPECT_EQ(sqlite3(std::string("\"select sql from sqlite_master where name='") + t + "'\"") + "",
              VmpDbSchema::createSql(t).replace(0, 26, "CREATE TABLE") + "\n");
  // Shared columns came over; non-text values that were missing are NULL.
  EXPECT_EQ(
      sqlite3("\"select mediaName, mediaDuration from VmpPlayerHistory_1_0 order by mediaID\""),
      "it's 第一|12\n|\n");
  // length was '' in a LONG column, which is not a text type, so it is copied as NULL and "length
  // is null" prints 1; time keeps its 1.5.
  EXPECT_EQ(sqlite3("\"select length is null, time from AdvtMaterial\""), "1|1.5\n");

  const std::string afterFirst = schema();
  const auto countsAfterFirst = counts();
  // The version stored by the first run makes this call return at its first check, so schema and
  // counts must stay identical.
  VMDBUpdateManager::updateDataBase(m_db, *m_defaults);
  m_db->waitUntilIdle();
  EXPECT_EQ(schema(), afterFirst);
  EXPECT_EQ(counts(), countsAfterFirst);
}

// With no version stored the updaters do compare the columns, but find them equal, so nothing is
// dropped and the one row survives.
TEST_F(MigrationTest, MatchingTablesAreNotRecreatedWithoutAStoredVersion) {
  m_db->execTableUpdate(VmpSqlStatement("INSERT INTO Media(episodeId) VALUES('e')"));
  // The sqlite3 tool opens the file itself: the queued insert must have run
  // (and let go of its lock) first, or the tool finds the database locked.
  m_db->waitUntilIdle();
  const std::string before = schema();
  VMDBUpdateManager::updateDataBase(m_db, *m_defaults);
  m_db->waitUntilIdle();
  EXPECT_EQ(schema(), before);
  EXPECT_EQ(count("Media"), 1);
  EXPECT_EQ(m_defaults->string_for_key("DATABASE_VERSION_KEY"), "4.0");
}

TEST_F(MigrationTest, ColumnSetsAreReadFromTheStatement) {
  using Fields = VMDBTableUpdateBase::Fields;
  // The cases cover a type that keeps its length, tabs and line breaks as separators, a one-word
  // piece ("lone") that is left out, and a text without brackets that gives no columns.
  struct Case {
    const char* sql;
    Fields fields;
  } cases[] = {
      {"CREATE TABLE t (a VARCHAR(10) PRIMARY KEY NOT NULL, b INTEGER Default 0)", {{"a", "VARCHAR(10)"}, {"b", "INTEGER"}}},
      {"CREATE TABLE t (\n\ta  TEXT ,\n b\tDOUBLE, lone)", {{"a", "TEXT"}, {"b", "DOUBLE"}}},
      {"no parentheses", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(VMDBTableUpdateBase::fieldsFromCreateSQLStmt(c.sql), c.fields) << c.sql;
  // Equal in spite of different case, order and types, since only the upper-cased names count.
  EXPECT_TRUE(VMDBTableUpdateBase::sameColumns({{"A", "x"}, {"b", "y"}}, {{"b", "z"}, {"a", "w"}}));
  EXPECT_FALSE(VMDBTableUpdateBase::sameColumns({{"a", "x"}}, {{"a", "x"}, {"b", "y"}}));
}

// The old table has no key, so it can hold url 'a' twice. Its columns also differ from the current
// ones, which is what makes the migration rebuild and copy it.
TEST_F(MigrationTest, FailingImportRollsBackWhole) {
  m_db->synInDatabase([](VmpDatabase& db) {
    db.update("DROP TABLE AdvtMaterial");
    db.update("CREATE TABLE AdvtMaterial (url VARCHAR, time DOUBLE)");
    db.update("INSERT INTO AdvtMaterial VALUES('a', 1)");
    db.update("INSERT INTO AdvtMaterial VALUES('a', 2)"); // breaks the new table's key
  });
  // Any stored value other than the current version starts the run.
  m_defaults->set("DATABASE_VERSION_KEY", std::string("3.0"));
  VMDBUpdateManager::updateDataBase(m_db, *m_defaults);
  m_db->waitUntilIdle();
  // The first row alone would have gone in; 0 instead of 1 shows that the failure of the second
  // undid it too.
  EXPECT_EQ(count("AdvtMaterial"), 0);
}
