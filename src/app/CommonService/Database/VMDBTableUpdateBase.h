#pragma once
// The update of one table of the local database to the current layout:
// compare the columns the file's table has with the current CREATE
// statement; when they differ, read the rows, drop and recreate the table
// and copy the shared columns back in one transaction (a failed copy rolls
// back whole). All of it is queued on the database queue in that order.
//
// Columns compare as sets of names without regard to case; types are not
// compared. The copy walks the old statement's column order. Text columns
// copy as text ('' for none); other columns copy their value, NULL for a
// missing or empty one, so one odd row cannot roll the whole copy back.
//
// Runs on any thread but the database queue (it waits for its reads).

#include "app/CommonService/Database/VmpDBManager.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VMDBTableUpdateBase {
public:
  // Column name -> first word of its declared type, in statement order.
  using Fields = std::vector<std::pair<std::string, std::string>>;

  VMDBTableUpdateBase(std::shared_ptr<VmpDBManager> db, std::optional<std::string> oldVersion, std::string newVersion);
  virtual ~VMDBTableUpdateBase() = default;

  virtual std::string getTableName() const = 0;
  virtual std::string getCreateTableSql() const = 0;
  virtual bool importsOldData() const { return true; }

  void tableUpdate();
  bool shouldImportOldData();
  bool shouldUpdateTable();
  // Insert statements for the rows the table holds now; nullopt when the
  // file has no such table.
  std::optional<std::vector<VmpSqlStatement>> prepareImportOldData();
  void createTableOrUpdateTableStruct();
  void importOldDataToNewTable(std::vector<VmpSqlStatement> statements);
  static std::vector<VmpSqlStatement> getInsertStmtsWithResultSet(const VmpDbRows& rows, const std::string& table,
                                                                  const Fields& oldFields, const Fields& newFields);
  std::optional<std::string> getCreateTableSQLStmt();
  static Fields fieldsFromCreateSQLStmt(const std::string& createSql);
  bool isTableExsits(const std::string& table);
  static bool sameColumns(const Fields& a, const Fields& b);

  const std::optional<std::string>& oldVersion() const { return m_oldVersion; }

protected:
  const std::shared_ptr<VmpDBManager> m_db;

private:
  std::optional<std::string> m_oldVersion;
  const std::string m_newVersion;
};

// The updaters of the current layout.
class VmpDBTableUpdateDownloadList : public VMDBTableUpdateBase {
public:
  using VMDBTableUpdateBase::VMDBTableUpdateBase;
  std::string getTableName() const override;
  std::string getCreateTableSql() const override;
};

class VmpBTableUpdatePlayHistory : public VMDBTableUpdateBase {
public:
  using VMDBTableUpdateBase::VMDBTableUpdateBase;
  std::string getTableName() const override;
  std::string getCreateTableSql() const override;
};

// A favourites table of another layout is recreated empty: its rows are not
// carried over.
class VMDBTableUpdateCollect : public VMDBTableUpdateBase {
public:
  using VMDBTableUpdateBase::VMDBTableUpdateBase;
  std::string getTableName() const override;
  std::string getCreateTableSql() const override;
  bool importsOldData() const override { return false; }
};

class VMDBTableUpdateAdvtMaterial : public VMDBTableUpdateBase {
public:
  using VMDBTableUpdateBase::VMDBTableUpdateBase;
  std::string getTableName() const override;
  std::string getCreateTableSql() const override;
};
