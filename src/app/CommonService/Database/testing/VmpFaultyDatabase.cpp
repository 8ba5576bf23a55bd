/*
 * Stands in front of another connection and decides, statement by statement, whether to forward it
 * or answer with an injected failure. Both query and update ask shouldFail first, so a failed
 * statement never reaches the inner connection. The switches and the counter share one mutex,
 * which is released before the inner call runs.
 */
#include "app/CommonService/Database/testing/VmpFaultyDatabase.h"

void VmpFaultyDatabase::failNextWrites(int count) {
  std::lock_guard lock(m_mutex);
  m_failWrites = count;
}

void VmpFaultyDatabase::failStatementsContaining(std::string piece) {
  std::lock_guard lock(m_mutex);
  m_failPiece = std::move(piece);
}

void VmpFaultyDatabase::failReads(bool on) {
  std::lock_guard lock(m_mutex);
  m_failReads = on;
}

int VmpFaultyDatabase::injectedFailures() const {
  std::lock_guard lock(m_mutex);
  return m_injected;
}

// The text match is tried before the write count, so a matching write does not use the count up:
// after failNextWrites(1), a write failed by its text leaves the 1 for the next other write.
bool VmpFaultyDatabase::shouldFail(const std::string& sql, bool write) {
  std::lock_guard lock(m_mutex);
  // An empty piece is found in every string, so without the first test it would fail all
  // statements.
  bool fail = !m_failPiece.empty() && sql.find(m_failPiece) != std::string::npos;
  if (!fail && write && m_failWrites > 0) {
    --m_failWrites;
    fail = true;
  }
  if (!fail && !write && m_failReads) fail = true;
  if (fail) ++m_injected;
  return fail;
}

VmpDbStatus VmpFaultyDatabase::query(const VmpSqlStatement& statement, VmpDbRows& rows) {
  if (shouldFail(statement.sql, false))
    return VmpDbStatus::failure(kInjectedCode, "injected read failure", statement.sql);
  return m_inner->query(statement, rows);
}

VmpDbStatus VmpFaultyDatabase::update(const VmpSqlStatement& statement) {
  if (shouldFail(statement.sql, true))
    return VmpDbStatus::failure(kInjectedCode, "injected write failure", statement.sql);
  return m_inner->update(statement);
}
