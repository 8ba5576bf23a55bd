#include "app/CommonService/Database/VmpDBManager.h"

#include "app/CommonService/Database/VmpDbSchema.h"
#include "app/CommonService/Database/VmpDbTestSupport.h"
#include "app/CommonService/Database/VmpSqliteDatabase.h"
#include "app/CommonService/Database/testing/VmpFaultyDatabase.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

using vmp_test::DbTest;

namespace {

class LogLines {
public:
  LogLines()
      : m_sink([this](std::string_view line) {
          std::lock_guard lock(m_mutex);
          m_lines.emplace_back(line);
        }) {}
  bool contains(const std::string& piece) {
    std::lock_guard lock(m_mutex);
    for (const auto& l : m_lines)
      if (l.find(piece) != std::string::npos) return true;
    return false;
  }

private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
  platform::ScopedLogSink m_sink;
};

} // namespace

TEST_F(DbTest, FreshFileHoldsTheSevenTablesWithTheirColumns) {
  int status = -1;
  const std::string schema = sqlite3(".schema", &status);
  ASSERT_EQ(status, 0) << schema;
  for (const auto& table : VmpDbSchema::tables()) {
    // The statement text is stored as it was run (without IF NOT EXISTS).
    std::string stored = table.createSql;
    stored.replace(0, std::string("CREATE TABLE IF NOT EXISTS").size(), "CREATE TABLE");
    EXPECT_NE(schema.find(stored), std::string::npos) << table.name << "\n" << schema;
  }
  EXPECT_EQ(sqlite3("\"select count(*) from sqlite_master where type='table'\""), "7\n");
  EXPECT_EQ(sqlite3("\"pragma table_info(Media)\"").find("0|episodeId|VARCHAR(200)|1||1"), 0u);
}

// The store keeps the default rollback journal: with the manager still
// open, a copy of the .sqlite file alone holds every table and every
// committed row (no side file holds any of them).
TEST_F(DbTest, ACopyOfTheFileAloneHoldsTheCommittedRows) {
  m_db->synInDatabase([](VmpDatabase& db) {
    ASSERT_TRUE(db.update("INSERT INTO VMLiveOrder (programid) VALUES ('p1')").ok());
  });
  m_db->waitUntilIdle();
  EXPECT_EQ(sqlite3("\"pragma journal_mode\""), "delete\n");
  const std::string copy = m_home.file("copy.sqlite");
  std::filesystem::copy_file(dbPath(), copy);
  EXPECT_EQ(vmp_test::run("sqlite3 '" + copy + "' \"select count(*) from sqlite_master where type='table'\""), "7\n");
  EXPECT_EQ(vmp_test::run("sqlite3 '" + copy + "' \"select programid from VMLiveOrder\""), "p1\n");
}

TEST_F(DbTest, ExistingTablesAreNeverAltered) {
  m_db->synInDatabase([](VmpDatabase& db) {
    ASSERT_TRUE(db.update("DROP TABLE VMLiveOrder").ok());
    ASSERT_TRUE(
        db.update("CREATE TABLE VMLiveOrder (programid VARCHAR PRIMARY KEY NOT NULL, old TEXT)")
            .ok());
    ASSERT_TRUE(db.update("INSERT INTO VMLiveOrder VALUES('p1', 'x')").ok());
  });
  restartStore();
  EXPECT_EQ(sqlite3("\"select sql from sqlite_master where name='VMLiveOrder'\""),
            "CREATE TABLE VMLiveOrder (programid VARCHAR PRIMARY KEY NOT NULL, old TEXT)\n");
  EXPECT_EQ(count("VMLiveOrder"), 1);
}

TEST_F(DbTest, TransactionRollsBackAtTheFirstFailure) {
  bool rolledBack = false;
  m_db->synInDatabase([&](VmpDatabase& db) {
    rolledBack = VmpDBManager::beginTransaction(
        db, {VmpSqlStatement("INSERT INTO AdvtMaterial(url) VALUES(?)", {std::string("a")}),
             VmpSqlStatement("INSERT INTO NoSuchTable VALUES(1)")});
  });
  EXPECT_TRUE(rolledBack);
  EXPECT_EQ(count("AdvtMaterial"), 0);
  m_db->synInDatabase([&](VmpDatabase& db) {
    rolledBack = VmpDBManager::beginTransaction(
        db, {VmpSqlStatement("INSERT INTO AdvtMaterial(url) VALUES(?)", {std::string("a")}),
             VmpSqlStatement("INSERT INTO AdvtMaterial(url) VALUES(?)", {std::string("b")})});
  });
  EXPECT_FALSE(rolledBack);
  EXPECT_EQ(count("AdvtMaterial"), 2);
}

TEST_F(DbTest, WorkRunsInHandOverOrder) {
  for (int i = 0; i < 50; ++i)
    m_db->execTableUpdate(VmpSqlStatement("INSERT INTO AdvtMaterial(url, width) VALUES(?, ?)",
                                          {std::to_string(i), std::int64_t{i}}));
  // The synchronous count is handed over last, so it sees every insert.
  EXPECT_EQ(count("AdvtMaterial"), 50);
}

// A block on the database queue that enters the database again stops the
// program with the re-entry message instead of hanging.
TEST_F(DbTest, NestedSynchronousCallStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      m_db->synInDatabase([this](VmpDatabase&) { m_db->synInDatabase([](VmpDatabase&) {}); }),
      "re-entrantly on its own queue");
  EXPECT_DEATH(m_db->synInDatabase([this](VmpDatabase&) { m_db->executeQuery("select 1"); }),
               "re-entrantly on its own queue");
}

TEST_F(DbTest, UnopenableFileGivesAnEmptyWorkingStoreAndALogLine) {
  LogLines log;
  const std::string folder = m_home.file("a-folder.sqlite");
  std::filesystem::create_directories(folder);
  auto db = VmpDBManager::createWithPath(folder);
  EXPECT_TRUE(db->isEmptyStore());
  EXPECT_TRUE(log.contains("cannot open the database|path=" + folder));
  db->execTableUpdate(
      VmpSqlStatement("INSERT INTO AdvtMaterial(url) VALUES(?)", {std::string("u")}));
  EXPECT_EQ(db->executeQuery("select url from AdvtMaterial").size(), 1u);

  // A file that is not a database is treated the same way.
  vmp_test::write_file(m_home.file("junk.sqlite"), std::string(4096, 'x'));
  EXPECT_TRUE(VmpDBManager::createWithPath(m_home.file("junk.sqlite"))->isEmptyStore());
  EXPECT_FALSE(m_db->isEmptyStore());
}

// A second connection can hold the file for a moment when the application
// opens it (the last reader of a write-ahead log checkpointing it as it
// closes, a recovery after a kill): the open waits for it instead of giving
// up at its first read and running with an empty store, which hid every
// download and history record until the next start.
TEST_F(DbTest, AFileAnotherConnectionHoldsAtOpenIsWaitedFor) {
  const std::string path = m_home.file("held.sqlite");
  {
    auto db = VmpSqliteDatabase::open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->update("CREATE TABLE t(x)").ok());
    ASSERT_TRUE(db->update("INSERT INTO t VALUES(1)").ok());
  }
  struct sqlite3* holder = nullptr;
  ASSERT_EQ(::sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  auto opened = std::async(std::launch::async, [&] {
    std::string error;
    auto db = VmpSqliteDatabase::open(path, VmpSqliteDatabase::kOpenFlags, &error);
    return db ? std::string("opened") : error;
  });
  // The library's busy wait runs on the real clock: the holder lets go
  // after a short while, well inside that wait.
  EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "the open gave up at once: " << opened.get();
  sqlite3_close(holder); // its lock goes with it
  if (opened.valid()) EXPECT_EQ(opened.get(), "opened");
}

TEST_F(DbTest, FailedWritesAreNotReportedAndLaterWorkGoesOn) {
  VmpFaultyDatabase* faulty = nullptr;
  auto db = VmpDBManager::createWithOpener(
      [&](std::string*) -> std::unique_ptr<VmpDatabase> {
        auto f = std::make_unique<VmpFaultyDatabase>(VmpSqliteDatabase::openInMemory());
        faulty = f.get();
        return f;
      },
      "faulty");
  db->waitUntilIdle();
  ASSERT_NE(faulty, nullptr);
  faulty->failNextWrites(1);
  EXPECT_TRUE(db->execTableUpdate(VmpSqlStatement("INSERT INTO AdvtMaterial(url) VALUES('lost')")));
  EXPECT_TRUE(db->execTableUpdate(VmpSqlStatement("INSERT INTO AdvtMaterial(url) VALUES('kept')")));
  auto rows = db->executeQuery("select url from AdvtMaterial");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].stringForColumn("url"), "kept");
  faulty->failReads(true);
  EXPECT_TRUE(db->executeQuery("select url from AdvtMaterial").empty());
  EXPECT_EQ(faulty->injectedFailures(), 2);
}

// The queued forms wait for nothing: a block on the database queue may hand
// over a statement or the closing, which run after it.
TEST_F(DbTest, QueuedFormsMayBeUsedFromABlockOnTheQueue) {
  m_db->synInDatabase([this](VmpDatabase&) {
    m_db->execTableUpdate(VmpSqlStatement("INSERT INTO AdvtMaterial(url) VALUES('a')"));
    m_db->execTableUpdateArrayWithTransaction(
        {VmpSqlStatement("INSERT INTO AdvtMaterial(url) VALUES('b')")});
    m_db->closeDatabase();
  });
  EXPECT_EQ(count("AdvtMaterial"), 2);
}

TEST_F(DbTest, ClosedDatabaseReopensForTheNextBlock) {
  m_db->execTableUpdate(VmpSqlStatement("INSERT INTO AdvtMaterial(url) VALUES('a')"));
  m_db->closeDatabase();
  EXPECT_EQ(count("AdvtMaterial"), 1);
}

// A query that fails partway hands over the rows read before the failure,
// as a caller stepping the cursor itself would have read them: a table
// read for a migration keeps what could be read rather than nothing.
TEST_F(DbTest, AQueryThatFailsPartwayHandsOverTheRowsReadBeforeIt) {
  // abs() of the smallest integer fails at the second row (integer overflow).
  auto rows = m_db->executeQuery(
      "select abs(v) as a from (select 1 as v union all select -9223372036854775807 - 1)");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].intForColumn("a"), 1);
}

TEST_F(DbTest, ValuesRoundTripByType) {
  m_db->synInDatabase([](VmpDatabase& db) {
    ASSERT_TRUE(db.update("CREATE TABLE t (a, b, c, d)").ok());
    ASSERT_TRUE(
        db.update(VmpSqlStatement("INSERT INTO t VALUES(?, ?, ?, ?)",
                                  {VmpSqlNull{}, std::int64_t{-7}, 2.5, std::string("x'y")}))
            .ok());
    EXPECT_FALSE(db.update(VmpSqlStatement("INSERT INTO t VALUES(?)", {})).ok());
  });
  auto rows = m_db->executeQuery("select * from t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].columnIsNull("a"));
  EXPECT_EQ(rows[0].stringForColumn("A"), "");
  EXPECT_EQ(rows[0].intForColumn("b"), -7);
  EXPECT_EQ(rows[0].stringForColumn("c"), "2.5");
  EXPECT_EQ(rows[0].stringForColumn("d"), "x'y");
  EXPECT_EQ(rows[0].resultDictionary().size(), 3u);
}
