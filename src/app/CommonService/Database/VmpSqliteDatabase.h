#pragma once
// A SQLite 3 connection (RAII owner of the sqlite3 handle and of each
// prepared statement). Every value is bound; the text is never built from
// values. Used by one thread at a time.

#include "app/CommonService/Database/VmpDatabase.h"

#include <memory>
#include <string>

struct sqlite3;

class VmpSqliteDatabase : public VmpDatabase {
public:
  // SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE: a missing file is created.
  static constexpr int kOpenFlags = 6;

  // nullptr when the file cannot be opened (or is not a database);
  // `error` gets SQLite's reason.
  static std::unique_ptr<VmpSqliteDatabase> open(const std::string& path, int flags = kOpenFlags,
                                                 std::string* error = nullptr);
  // A private, empty database in memory.
  static std::unique_ptr<VmpSqliteDatabase> openInMemory();
  ~VmpSqliteDatabase() override;
  VmpSqliteDatabase(const VmpSqliteDatabase&) = delete;
  VmpSqliteDatabase& operator=(const VmpSqliteDatabase&) = delete;

  VmpDbStatus query(const VmpSqlStatement& statement, VmpDbRows& rows) override;
  VmpDbStatus update(const VmpSqlStatement& statement) override;
  VmpDbStatus beginTransaction() override;
  VmpDbStatus commit() override;
  VmpDbStatus rollback() override;
  bool hasOpenResultSets() const override;
  std::string path() const override { return m_path; }

private:
  VmpSqliteDatabase(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
  VmpDbStatus run(const VmpSqlStatement& statement, VmpDbRows* rows);

  sqlite3* m_db;
  const std::string m_path;
};
