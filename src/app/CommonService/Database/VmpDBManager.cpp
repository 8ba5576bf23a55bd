#include "app/CommonService/Database/VmpDBManager.h"

#include "app/CommonService/Database/VmpDbSchema.h"
#include "app/CommonService/Database/VmpSqliteDatabase.h"
#include "app/Utility/VMLocalFilePathManager.h"
#include "app/Utility/VMLog.h"
#include "foundation/VmFormat.h"
#include "platform/Dispatch.h"
#include "platform/PlatformLog.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// The queue-specific key that marks a manager's queue (value: the manager).
const char kQueueMark = 0;

std::mutex& dbManagerSharedMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::shared_ptr<VmpDBManager>& dbManagerSharedSlot() {
  static auto* s = new std::shared_ptr<VmpDBManager>();
  return *s;
}

} // namespace

std::shared_ptr<VmpDBManager> VmpDBManager::sharedInstance() {
  std::lock_guard lock(dbManagerSharedMutex());
  auto& slot = dbManagerSharedSlot();
  if (!slot) {
    auto paths = VMLocalFilePathManager::sharedInstance();
    paths->createDatabaseDirectory();
    slot = createWithPath(paths->dataBaseFilePath());
  }
  return slot;
}

void VmpDBManager::setSharedInstance(std::shared_ptr<VmpDBManager> manager) {
  std::shared_ptr<VmpDBManager> previous;
  {
    std::lock_guard lock(dbManagerSharedMutex());
    previous = std::exchange(dbManagerSharedSlot(), std::move(manager));
  }
  // `previous` finishes its queue when the last handle goes, outside the lock.
}

std::shared_ptr<VmpDBManager> VmpDBManager::createWithPath(const std::string& path) {
  return createWithOpener(
      [path](std::string* error) -> std::unique_ptr<VmpDatabase> {
        return VmpSqliteDatabase::open(path, VmpSqliteDatabase::kOpenFlags, error);
      },
      path);
}

std::shared_ptr<VmpDBManager> VmpDBManager::createWithOpener(Opener opener, std::string description) {
  std::shared_ptr<VmpDBManager> manager(new VmpDBManager(std::move(opener), std::move(description)));
  manager->createTables();
  return manager;
}

VmpDBManager::VmpDBManager(Opener opener, std::string description)
    : m_opener(std::move(opener)), m_description(std::move(description)),
      m_queue(platform::dispatch::create_serial_queue("com.velmorin.VmpDBManager")) {
  m_queue->set_specific(&kQueueMark, static_cast<const VmpDBManager*>(this));
  openDatabase();
}

VmpDBManager::~VmpDBManager() {
  // Let queued work finish before the connection goes (the queue's blocks
  // hold the manager alive, so this runs after them unless the last handle
  // is dropped on the queue itself).
  if (!isOnDatabaseQueue()) m_queue->sync([] {});
}

VmpDatabase& VmpDBManager::openDatabase() {
  if (m_dataBase) return *m_dataBase;
  std::string error;
  m_dataBase = m_opener ? m_opener(&error) : nullptr;
  if (!m_dataBase) {
    // Without a connection every store's block would be handed none (a
    // crash at the first statement): an empty store in memory stands in.
    platform::PlatformLog::write(VM::format(
        "VmpDBManager: cannot open the database|path=%1%|reason=%2%|the application goes on with an empty store",
        m_description, error));
    m_dataBase = VmpSqliteDatabase::openInMemory();
    m_emptyStore.store(true);
  } else {
    m_emptyStore.store(false);
  }
  return *m_dataBase;
}

bool VmpDBManager::isOnDatabaseQueue() const {
  const std::any mark = platform::dispatch::get_specific(&kQueueMark);
  const auto* owner = std::any_cast<const VmpDBManager*>(&mark);
  return owner && *owner == this;
}

void VmpDBManager::refuseReentry(const char* operation) const {
  if (!isOnDatabaseQueue()) return;
  const std::string text = VM::format(
      "VmpDBManager: %1% called from a block on the database queue: the database was entered re-entrantly on "
      "its own queue|store=%2%",
      operation, m_description);
  // A programming error: the synchronous form would wait for itself.
  platform::PlatformLog::write(text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::abort();
}

void VmpDBManager::runBlock(const DbBlock& block) {
  VmpDatabase& db = openDatabase();
  block(db);
  if (db.hasOpenResultSets())
    platform::PlatformLog::write(VM::format("VmpDBManager: a block left a query cursor open|store=%1%", m_description));
}

void VmpDBManager::createTables() {
  asynInDatabase([](VmpDatabase& db) {
    for (const auto& table : VmpDbSchema::tables()) {
      VmpDbRows rows;
      const VmpDbStatus found = db.query(
          VmpSqlStatement("select sql from sqlite_master where type='table' and name=?", {std::string(table.name)}),
          rows);
      if (found.ok() && !rows.empty()) continue;
      const VmpDbStatus created = db.update(VmpSqlStatement(table.createSql));
      if (!created.ok()) VMLog("VmpDBManager: create table failed|table=%1%|%2%", table.name, created.message);
    }
  });
}

void VmpDBManager::asynInDatabase(DbBlock block) {
  refuseReentry("asynInDatabase");
  m_queue->async([self = shared_from_this(), block = std::move(block)] { self->runBlock(block); });
}

void VmpDBManager::synInDatabase(DbBlock block) {
  refuseReentry("synInDatabase");
  m_queue->sync([this, &block] { runBlock(block); });
}

VmpDbRows VmpDBManager::executeQuery(const VmpSqlStatement& statement) {
  refuseReentry("executeQuery");
  VmpDbRows rows;
  m_queue->sync([this, &statement, &rows] {
    const VmpDbStatus status = openDatabase().query(statement, rows);
    if (!status.ok()) {
      VMLog("VmpDBManager: query failed|%1%|%2%", status.sql, status.message);
    }
  });
  return rows;
}

// The queued forms wait for nothing, so a block on the database queue may
// use them: the statement runs after it.
bool VmpDBManager::execTableUpdate(VmpSqlStatement statement) {
  m_queue->async([self = shared_from_this(), statement = std::move(statement)] {
    self->runBlock([&statement](VmpDatabase& db) {
      const VmpDbStatus status = db.update(statement);
      if (!status.ok()) VMLog("VmpDBManager: statement failed|%1%|%2%", status.sql, status.message);
    });
  });
  return true;
}

bool VmpDBManager::execTableUpdateArrayWithTransaction(std::vector<VmpSqlStatement> statements) {
  m_queue->async([self = shared_from_this(), statements = std::move(statements)] {
    self->runBlock([&statements](VmpDatabase& db) { beginTransaction(db, statements); });
  });
  return true;
}

bool VmpDBManager::beginTransaction(VmpDatabase& db, const std::vector<VmpSqlStatement>& statements) {
  // Without a transaction a failure midway would leave the first statements
  // written: nothing runs, as after a rollback.
  if (!db.beginTransaction().ok()) return true;
  for (const auto& statement : statements) {
    const VmpDbStatus status = db.update(statement);
    if (!status.ok()) {
      VMLog("VmpDBManager: transaction rolled back|%1%|%2%", status.sql, status.message);
      db.rollback();
      return true;
    }
  }
  if (!db.commit().ok()) {
    // A failed commit leaves the transaction open: every later statement
    // would join it and be lost with it.
    db.rollback();
    return true;
  }
  return false;
}

void VmpDBManager::closeDatabase() {
  m_queue->async([self = shared_from_this()] { self->m_dataBase.reset(); });
}

void VmpDBManager::waitUntilIdle() {
  refuseReentry("waitUntilIdle");
  m_queue->sync([] {});
}
