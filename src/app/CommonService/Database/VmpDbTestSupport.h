#pragma once
// Test support for the database library: a fresh application home, user
// defaults, manual clock and fake web API (ContextTest), with a database
// manager over a file of that home installed as the shared one.

#include "app/CommonService/Database/VmpDBManager.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VmpTestSupport.h"

#include <memory>
#include <string>

namespace vmp_test {

class DbTest : public ContextTest {
protected:
  DbTest() { openStore(); }
  ~DbTest() override {
    if (m_db) m_db->waitUntilIdle();
    VmpDBManager::releaseInstance();
    m_db.reset();
    VMLocalFilePathManager::releaseInstance();
  }
  // A new manager over the same file, as a new launch would make.
  void restartStore() {
    if (m_db) m_db->waitUntilIdle();
    VmpDBManager::releaseInstance();
    m_db.reset();
    openStore();
  }
  void openStore() {
    m_db = VmpDBManager::createWithPath(dbPath());
    VmpDBManager::setSharedInstance(m_db);
    m_db->waitUntilIdle();
  }
  // Lets queued statements run, then the main-queue hops after them.
  void settle() {
    m_db->waitUntilIdle();
    pump();
    m_db->waitUntilIdle();
    pump();
  }
  std::string dbPath() const { return m_home.file("store.sqlite"); }
  std::int64_t count(const std::string& table) {
    auto rows = m_db->executeQuery("select count(*) from " + table);
    return rows.empty() ? -1 : rows.front().intForColumnIndex(0);
  }
  std::string sqlite3(const std::string& args, int* status = nullptr) {
    return run("sqlite3 '" + dbPath() + "' " + args, status);
  }

  std::shared_ptr<VmpDBManager> m_db;
};

} // namespace vmp_test
