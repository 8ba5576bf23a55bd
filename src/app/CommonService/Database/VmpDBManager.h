#pragma once
// The one owner of the local database: it opens the file, creates the seven
// tables (VmpDbSchema) and runs every statement of the application on its
// own serial queue, so no two users ever touch the connection at once.
// Work runs in the order it is handed over: a statement queued
// asynchronously runs before any block or query handed over after it,
// synchronous ones included (stores rely on it: an insert, then a count).
//
// A file that cannot be opened does not stop the application: the manager
// says so on the platform log and keeps an empty store in memory, so every
// store works (and forgets) for the rest of the run.
//
// Re-entry: handing a block or a query to the manager from a block that
// already runs on its queue is a programming error (the synchronous forms
// would wait for themselves). It stops the program with the re-entry
// message (platform log and standard error), never left to hang. The queued
// statements (execTableUpdate, the transaction form) and closeDatabase wait
// for nothing and may be handed over from such a block.
//
// Threads: every public operation may be called from any thread; the block
// forms and executeQuery not from a block running on the database queue.
// The connection is only ever used on that queue.

#include "app/CommonService/Database/VmpDatabase.h"
#include "platform/Queue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VmpDBManager : public std::enable_shared_from_this<VmpDBManager> {
public:
  using DbBlock = std::function<void(VmpDatabase& db)>;
  // Opens a connection; nullptr when it cannot (the reason in `error`).
  using Opener = std::function<std::unique_ptr<VmpDatabase>(std::string* error)>;

  // The application's manager over dataBaseFilePath() of the local file
  // paths, made on first use (opened, tables queued for creation).
  static std::shared_ptr<VmpDBManager> sharedInstance();
  // Puts `manager` in place of the shared one (tests, tools); nullptr drops it.
  static void setSharedInstance(std::shared_ptr<VmpDBManager> manager);
  static void releaseInstance() { setSharedInstance(nullptr); }

  // A manager over the SQLite file at `path`.
  static std::shared_ptr<VmpDBManager> createWithPath(const std::string& path);
  // A manager over connections made by `opener` (fault injection);
  // `description` names the store in log lines.
  static std::shared_ptr<VmpDBManager> createWithOpener(Opener opener, std::string description);
  ~VmpDBManager();
  VmpDBManager(const VmpDBManager&) = delete;
  VmpDBManager& operator=(const VmpDBManager&) = delete;

  // Queues the creation of every missing table; an existing table is left
  // as it is, whatever its columns.
  void createTables();

  // Returns at once; `block` runs later on the database queue. A cursor
  // left open by the block is reported.
  void asynInDatabase(DbBlock block);
  // As asynInDatabase, but waits until the block has run.
  void synInDatabase(DbBlock block);
  // The rows of one query, read out on the database queue; the caller
  // waits. On failure (reported on the log switch) the rows read before it:
  // none when the statement could not run.
  VmpDbRows executeQuery(const VmpSqlStatement& statement);
  // Queues one statement; true at once (its own success is not reported).
  bool execTableUpdate(VmpSqlStatement statement);
  // Queues the statements as one transaction; true at once.
  bool execTableUpdateArrayWithTransaction(std::vector<VmpSqlStatement> statements);
  // On the database queue: runs the statements in one transaction; at the
  // first failure rolls back. True exactly when it rolled back.
  static bool beginTransaction(VmpDatabase& db, const std::vector<VmpSqlStatement>& statements);
  // Queues closing the connection; the next block opens it again.
  void closeDatabase();

  // Waits until everything queued so far has run (tests, benchmarks).
  void waitUntilIdle();
  // True when the file could not be opened and the empty in-memory store
  // stands in for it.
  bool isEmptyStore() const { return m_emptyStore.load(); }
  const std::string& description() const { return m_description; }
  std::shared_ptr<platform::dispatch::Queue> queue() const { return m_queue; }

  // Whether the calling thread runs a block of this manager's queue.
  bool isOnDatabaseQueue() const;

private:
  VmpDBManager(Opener opener, std::string description);
  // On the queue (or before the queue is used): the open connection.
  VmpDatabase& openDatabase();
  void refuseReentry(const char* operation) const;
  void runBlock(const DbBlock& block);

  const Opener m_opener;
  const std::string m_description;
  const std::shared_ptr<platform::dispatch::Queue> m_queue;
  std::atomic<bool> m_emptyStore{false};
  // Used only on m_queue (and in the constructor, before the queue runs).
  std::unique_ptr<VmpDatabase> m_dataBase;
};
