/*
 * Runs SQL text with bound values over one SQLite connection and hands the rows back as copied
 * values. Opening a file gives either a connection that has already answered a read, or null with
 * its handle closed. Queries, updates and the transaction commands all go through run, which
 * prepares, binds, steps and finalizes one statement per call, so no statement outlives its call.
 * A failure comes back as a status with SQLite's code, its message and the SQL text.
 */
#include "app/CommonService/Database/VmpSqliteDatabase.h"

#include <sqlite3.h>

namespace {

struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Parameter indexes start at 1 in SQLite. A value that is neither integer, double nor text binds
// as NULL.
int bindValue(sqlite3_stmt* s, int index, const VmpSqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return sqlite3_bind_int64(s, index, *i);
  if (const auto* d = std::get_if<double>(&value)) return sqlite3_bind_double(s, index, *d);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, and the explicit size keeps text with embedded
  // zero bytes whole.
  if (const auto* t = std::get_if<std::string>(&value))
    return sqlite3_bind_text(s, index, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
  return sqlite3_bind_null(s, index);
}

VmpSqlValue columnValue(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
  case SQLITE_INTEGER:
    return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
  case SQLITE_FLOAT:
    return sqlite3_column_double(s, i);
  case SQLITE_NULL:
    return VmpSqlNull{};
  default: {
    // Text and blobs both land here. The text call comes before the byte count because it may
    // convert the value and so change its length.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    const int size = sqlite3_column_bytes(s, i);
    return std::string(text ? text : "", text ? static_cast<size_t>(size) : 0u);
  }
  }
}

} // namespace

std::unique_ptr<VmpSqliteDatabase> VmpSqliteDatabase::open(const std::string& path, int flags,
                                                           std::string* error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. The handle is null only
    // when SQLite could not allocate it.
    if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return nullptr;
  }
  // Another connection may hold the file for a moment (a reader that
  // checkpoints the log as it closes, a recovery after a kill): wait for it
  // from the first read on, or a passing lock would pass for an unreadable
  // file and the application would run with an empty store.
  sqlite3_busy_timeout(db, 2000);
  // A file that is not a database opens fine and fails at its first read:
  // find out now, so the caller can fall back to an empty store.
  char* message = nullptr;
  if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, &message) !=
      SQLITE_OK) {
    if (error) *error = message ? message : "unreadable database";
    // The message was allocated by SQLite and has to go back through its own free function; null
    // is allowed.
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<VmpSqliteDatabase>(new VmpSqliteDatabase(db, path));
}

std::unique_ptr<VmpSqliteDatabase> VmpSqliteDatabase::openInMemory() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<VmpSqliteDatabase>(new VmpSqliteDatabase(db, ":memory:"));
}

VmpSqliteDatabase::~VmpSqliteDatabase() { sqlite3_close_v2(m_db); }

VmpDbStatus VmpSqliteDatabase::run(const VmpSqlStatement& statement, VmpDbRows* rows) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(m_db, statement.sql.c_str(), static_cast<int>(statement.sql.size()),
                              &raw, nullptr);
  StatementPtr s(raw);
  if (rc != SQLITE_OK) return VmpDbStatus::failure(rc, sqlite3_errmsg(m_db), statement.sql);
  if (!s) return VmpDbStatus::success(); // only a comment or white space
  // Without this check a missing value would silently be taken as NULL: two placeholders with one
  // bind end here, before anything runs.
  if (static_cast<size_t>(sqlite3_bind_parameter_count(s.get())) != statement.binds.size())
    return VmpDbStatus::failure(SQLITE_RANGE, "wrong number of bound values", statement.sql);
  for (size_t i = 0; i < statement.binds.size(); ++i) {
    rc = bindValue(s.get(), static_cast<int>(i + 1), statement.binds[i]);
    if (rc != SQLITE_OK) return VmpDbStatus::failure(rc, sqlite3_errmsg(m_db), statement.sql);
  }
  // One name list is built at the first row and shared by the rows of the result.
  std::shared_ptr<std::vector<std::string>> names;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    // Without a row target the loop still steps to the end, so the statement takes full effect.
    if (!rows) continue;
    const int n = sqlite3_column_count(s.get());
    if (!names) {
      names = std::make_shared<std::vector<std::string>>();
      for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(s.get(), i);
        names->push_back(name ? name : "");
      }
    }
    std::vector<VmpSqlValue> values;
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      values.push_back(columnValue(s.get(), i));
    rows->emplace_back(names, std::move(values));
  }
  // Rows read before a failing step stay in the caller's container.
  if (rc != SQLITE_DONE) return VmpDbStatus::failure(rc, sqlite3_errmsg(m_db), statement.sql);
  return VmpDbStatus::success();
}

VmpDbStatus VmpSqliteDatabase::query(const VmpSqlStatement& statement, VmpDbRows& rows) {
  return run(statement, &rows);
}

VmpDbStatus VmpSqliteDatabase::update(const VmpSqlStatement& statement) {
  return run(statement, nullptr);
}

VmpDbStatus VmpSqliteDatabase::beginTransaction() {
  // EXCLUSIVE takes the write lock at BEGIN, so a busy file shows here and not halfway through the
  // transaction.
  return run(VmpSqlStatement("BEGIN EXCLUSIVE TRANSACTION"), nullptr);
}
VmpDbStatus VmpSqliteDatabase::commit() {
  return run(VmpSqlStatement("COMMIT TRANSACTION"), nullptr);
}
VmpDbStatus VmpSqliteDatabase::rollback() {
  return run(VmpSqlStatement("ROLLBACK TRANSACTION"), nullptr);
}

// Asks for the connection's first statement not yet finalized; run finalizes its own before it
// returns.
bool VmpSqliteDatabase::hasOpenResultSets() const {
  return sqlite3_next_stmt(m_db, nullptr) != nullptr;
}
