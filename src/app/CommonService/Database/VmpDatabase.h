#pragma once
// The connection the database manager runs statements on: the SQLite file
// (VmpSqliteDatabase) or, in tests, a decorator that fails on cue
// (VmpFaultyDatabase). A connection is used by one thread at a time: the
// database manager's serial queue.
//
// Failures come back as a VmpDbStatus that carries SQLite's code, its message
// and the statement's text (never its values); nothing throws.

#include "app/CommonService/Database/VmpDbRow.h"
#include "app/CommonService/Database/VmpSqlValue.h"

#include <string>
#include <vector>

struct VmpDbStatus {
  int code = 0; // 0 success, else SQLite's result code
  std::string message;
  std::string sql;

  bool ok() const { return code == 0; }
  static VmpDbStatus success() { return {}; }
  static VmpDbStatus failure(int code, std::string message, std::string sql) {
    return VmpDbStatus{code == 0 ? 1 : code, std::move(message), std::move(sql)};
  }
};

class VmpDatabase {
public:
  virtual ~VmpDatabase() = default;

  // Runs a query and reads every row into `rows` (appended).
  virtual VmpDbStatus query(const VmpSqlStatement& statement, VmpDbRows& rows) = 0;
  // Runs a statement that returns no rows.
  virtual VmpDbStatus update(const VmpSqlStatement& statement) = 0;
  virtual VmpDbStatus beginTransaction() = 0;
  virtual VmpDbStatus commit() = 0;
  virtual VmpDbStatus rollback() = 0;
  // True while a statement of this connection is not finalised (a cursor
  // left open).
  virtual bool hasOpenResultSets() const = 0;
  // Where the data lives (":memory:" for the empty stand-in store).
  virtual std::string path() const = 0;

  // Convenience: the rows of a query; empty on failure.
  VmpDbRows rows(const VmpSqlStatement& statement) {
    VmpDbRows out;
    if (!query(statement, out).ok()) out.clear();
    return out;
  }
};
