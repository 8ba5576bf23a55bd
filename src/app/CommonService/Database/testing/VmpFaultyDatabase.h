#pragma once
// A connection that passes everything to another one but fails on cue: the
// next N writes, every statement whose text contains a given piece, or every
// read. Tests use it to show what the stores do when the disk says no.
// Switches may be flipped from the test thread while the database queue
// runs statements.

#include "app/CommonService/Database/VmpDatabase.h"

#include <memory>
#include <mutex>
#include <string>

class VmpFaultyDatabase : public VmpDatabase {
public:
  static constexpr int kInjectedCode = 10; // SQLITE_IOERR

  explicit VmpFaultyDatabase(std::unique_ptr<VmpDatabase> inner) : m_inner(std::move(inner)) {}

  void failNextWrites(int count);
  void failStatementsContaining(std::string piece); // empty: none
  void failReads(bool on);
  int injectedFailures() const;

  VmpDbStatus query(const VmpSqlStatement& statement, VmpDbRows& rows) override;
  VmpDbStatus update(const VmpSqlStatement& statement) override;
  VmpDbStatus beginTransaction() override { return m_inner->beginTransaction(); }
  VmpDbStatus commit() override { return m_inner->commit(); }
  VmpDbStatus rollback() override { return m_inner->rollback(); }
  bool hasOpenResultSets() const override { return m_inner->hasOpenResultSets(); }
  std::string path() const override { return m_inner->path(); }

private:
  bool shouldFail(const std::string& sql, bool write);

  const std::unique_ptr<VmpDatabase> m_inner;
  mutable std::mutex m_mutex;
  int m_failWrites = 0;     // guarded by m_mutex
  std::string m_failPiece;  // guarded by m_mutex
  bool m_failReads = false; // guarded by m_mutex
  int m_injected = 0;       // guarded by m_mutex
};
