// The local database under load: per table, 1,000 rows queued through the
// database manager (each its own statement, as the stores write them) and
// read back; a burst of 1,000 progress updates of download tasks; the same
// rows as one transaction. Each case reports time per row ("items").
//
//   bench_db_store [--benchmark_filter=...]   (files under $TMPDIR)

#include "app/CommonService/Database/VMDBServiceAdvtMaterial.h"
#include "app/CommonService/Database/VMDBServiceCollect.h"
#include "app/CommonService/Database/VmpDBManager.h"
#include "app/CommonService/Database/VmpDbSchema.h"
#include "app/CommonService/Database/VmpMediaTableStatements.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

// Times writes and reads of seven database tables through the database manager. A table list pairs
// each table name with a function that turns a row number into a statement, and the insert and
// read cases pick their entry by the benchmark argument, while the progress case uses only the
// last. Every case works on a fresh database file and deletes it afterwards. Updates are queued,
// so the timed write loops end by waiting until the manager is idle; without that they would
// measure only the queueing.
constexpr int kRows = 1000;

// The process id separates concurrent runs and the counter separates calls within one run, so
// process 4321 gets bench_db_store_4321_0.sqlite, then _1. A file left by an earlier process with
// the same id is deleted, so no old rows are counted.
std::string freshPath() {
  const auto dir = std::filesystem::temp_directory_path();
  static int n = 0;
  const auto path = dir / ("bench_db_store_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".sqlite");
  std::filesystem::remove(path);
  return path.string();
}

// The statement that writes row `i` of a table.
using RowStatement = std::function<VmpSqlStatement(int)>;

// The position in this list is the benchmark argument, so a new table also needs a wider
// DenseRange below. The media table has to stay last, because BM_ProgressBurst takes its rows from
// back().
const std::vector<std::pair<const char*, RowStatement>>& tables() {
  static const std::vector<std::pair<const char*, RowStatement>> kTables = {
      {VmpDbSchema::kChannelList,
       [](int i) {
         return VmpSqlStatement("INSERT INTO VMChannelListV2(channelId, name, indexId) VALUES(?, ?, ?)",
                                {std::to_string(i), "频道 " + std::to_string(i), std::int64_t{i}});
       }},
      {VmpDbSchema::kCollect,
       [](int i) {
         VMCollectItemDataBaseEntity f;
         f.mid = "m" + std::to_string(i);
         // The apostrophe would end an SQL string literal if the name were pasted unescaped into
         // the statement text.
         f.mediaName = "收藏 it's " + std::to_string(i);
         f.isEnd = "0";
         return VMDBServiceCollect::insertStatement(f);
       }},
      {VmpDbSchema::kLiveOrder,
       [](int i) {
         return VmpSqlStatement("INSERT INTO VMLiveOrder(programid, liveid, name, timestamp) VALUES(?, ?, ?, ?)",
                                {std::to_string(i), std::string("cctv"), "节目 " + std::to_string(i),
                                 std::to_string(1420070400 + i)});
       }},
      {VmpDbSchema::kSubscribe,
       [](int i) {
         return VmpSqlStatement("INSERT OR REPLACE INTO VmpSubscribeInformation(sid, name) VALUES(?, ?)",
                                {std::to_string(i), "站点 " + std::to_string(i)});
       }},
      {VmpDbSchema::kAdvtMaterial,
       [](int i) {
         return VMDBServiceAdvtMaterial::insertStatement(
             {"http://ad/" + std::to_string(i) + ".jpg", 1.5, 1000 + i, "abc", 640, 480});
       }},
      {VmpDbSchema::kPlayHistory,
       [](int i) {
         return VmpSqlStatement("INSERT OR REPLACE INTO VmpPlayerHistory_1_0(mediaID, mediaName, startPlaytime) "
                                "VALUES(?, ?, ?)",
                                {"media-" + std::to_string(i), std::string("name"), std::to_string(i)});
       }},
      {VmpDbSchema::kMedia,
       [](int i) {
         VmpMediaTaskRecord t;
         t.episodeId = "e" + std::to_string(i);
         // Integer division puts ten episodes under one media id: rows 0 to 9 share m0 and row 999
         // falls under m99.
         t.mediaId = "m" + std::to_string(i / 10);
         t.mediaName = "电影";
         return VmpMediaTableStatements::insert(t);
       }},
  };
  return kTables;
}

void BM_InsertRowsQueued(benchmark::State& state) {
  // at() throws if the argument runs past the list, rather than reading beyond it.
  const auto& [table, row] = tables().at(static_cast<size_t>(state.range(0)));
  state.SetLabel(table);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = freshPath();
    auto db = VmpDBManager::createWithPath(path);
    // Lets work queued by opening the database finish before the timer runs.
    db->waitUntilIdle();
    state.ResumeTiming();
    // Building each statement is part of the timed work here, unlike in the transaction case.
    for (int i = 0; i < kRows; ++i) db->execTableUpdate(row(i));
    db->waitUntilIdle();
    state.PauseTiming();
    // The manager is let go before its file is deleted.
    db.reset();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
// The range is inclusive, 0 to 6 for seven tables. Real time is used because CPU time covers the
// benchmark thread and would miss writes done on another one.
BENCHMARK(BM_InsertRowsQueued)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InsertRowsInOneTransaction(benchmark::State& state) {
  const auto& [table, row] = tables().at(static_cast<size_t>(state.range(0)));
  state.SetLabel(table);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = freshPath();
    auto db = VmpDBManager::createWithPath(path);
    std::vector<VmpSqlStatement> statements;
    // Built while the timer is paused, and again in each iteration because the vector is moved
    // into the manager.
    for (int i = 0; i < kRows; ++i) statements.push_back(row(i));
    db->waitUntilIdle();
    state.ResumeTiming();
    db->execTableUpdateArrayWithTransaction(std::move(statements));
    db->waitUntilIdle();
    state.PauseTiming();
    db.reset();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertRowsInOneTransaction)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAllRows(benchmark::State& state) {
  const auto& [table, row] = tables().at(static_cast<size_t>(state.range(0)));
  state.SetLabel(table);
  const std::string path = freshPath();
  auto db = VmpDBManager::createWithPath(path);
  std::vector<VmpSqlStatement> statements;
  for (int i = 0; i < kRows; ++i) statements.push_back(row(i));
  // The table is filled once, outside the timed loop, so only the queries are measured.
  db->execTableUpdateArrayWithTransaction(std::move(statements));
  for (auto _ : state) {
    auto rows = db->executeQuery(VmpSqlStatement(std::string("select * from ") + table));
    // There is no wait after the fill, so this count also catches a query that does not see all
    // the queued rows.
    if (rows.size() != kRows) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  db.reset();
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadAllRows)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The download manager's 1-second progress tick for many tasks at once.
void BM_ProgressBurst(benchmark::State& state) {
  const std::string path = freshPath();
  auto db = VmpDBManager::createWithPath(path);
  std::vector<VmpSqlStatement> tasks;
  // Creates tasks e0 to e49, the ids that the progress updates below address.
  for (int i = 0; i < 50; ++i) tasks.push_back(tables().back().second(i));
  db->execTableUpdateArrayWithTransaction(std::move(tasks));
  db->waitUntilIdle();
  int tick = 0;
  for (auto _ : state) {
    ++tick;
    // Each task gets 20 of the 1,000 updates. The tick makes every stored value new: in tick 1, i
    // = 120 writes 1.12 to e20, and tick 2 starts at 2.0, above the 1.999 that ended tick 1.
    for (int i = 0; i < kRows; ++i)
      db->execTableUpdate(VmpMediaTableStatements::storeProgress("e" + std::to_string(i % 50), tick + i / 1000.0, i));
    db->waitUntilIdle();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  db.reset();
  std::filesystem::remove(path);
}
BENCHMARK(BM_ProgressBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
