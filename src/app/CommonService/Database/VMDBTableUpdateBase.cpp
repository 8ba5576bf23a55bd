/*
 * Rebuilds one table when its columns differ from the current CREATE statement. The stored
 * statement is read from sqlite_master, cut into name and type pairs, and compared with the pairs
 * of the current one. tableUpdate drives this: it takes both decisions, reads the old rows into
 * memory as insert statements, then drops and recreates the table and runs the inserts. That order
 * matters, because between the drop and the copy the rows exist only in those statements. The
 * subclasses supply just a table name and its CREATE statement, both from VmpDbSchema.
 */
#include "app/CommonService/Database/VMDBTableUpdateBase.h"

#include "app/CommonService/Database/VmpDbSchema.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Runs of blanks, tabs and line breaks count as one separator, so no empty word is returned and
// words[0] is the column name even after a leading newline.
std::vector<std::string> splitWords(const std::string& piece) {
  std::vector<std::string> words;
  std::string word;
  for (char c : piece) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no guaranteed content, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Tests the start of the type only, so "VARCHAR", "varchar(50)" and "TEXT" all count as text,
// while "INTEGER" and "DOUBLE" do not.
bool isTextType(const std::string& type) {
  const std::string u = upper(type);
  return u.rfind("VARCHAR", 0) == 0 || u.rfind("TEXT", 0) == 0;
}

} // namespace

VMDBTableUpdateBase::VMDBTableUpdateBase(std::shared_ptr<VmpDBManager> db, std::optional<std::string> oldVersion,
                                         std::string newVersion)
    : m_db(std::move(db)), m_oldVersion(std::move(oldVersion)), m_newVersion(std::move(newVersion)) {}

// Takes what lies between the first '(' and the last ')', so the bracket closing a length such as
// VARCHAR(200) does not end the list. "t (mid VARCHAR(200) NOT NULL, isNew INTEGER)" gives {mid,
// VARCHAR(200)} and {isNew, INTEGER}. Without a usable pair of brackets the result is empty, which
// callers treat as "no known columns".
VMDBTableUpdateBase::Fields VMDBTableUpdateBase::fieldsFromCreateSQLStmt(const std::string& createSql) {
  Fields fields;
  const auto open = createSql.find('(');
  const auto close = createSql.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return fields;
  const std::string body = createSql.substr(open + 1, close - open - 1);
  size_t start = 0;
  // After the last piece comma equals body.size(), so start becomes size + 1 and the loop ends. A
  // start equal to the size is still valid for substr and gives an empty piece, which has no words
  // and is dropped.
  while (start <= body.size()) {
    size_t comma = body.find(',', start);
    if (comma == std::string::npos) comma = body.size();
    const auto words = splitWords(body.substr(start, comma - start));
    // Only the first two words matter; constraints such as PRIMARY KEY after the type are ignored,
    // and a piece of one word is not recorded.
    if (words.size() >= 2) fields.emplace_back(trim(words[0]), trim(words[1]));
    start = comma + 1;
  }
  return fields;
}

bool VMDBTableUpdateBase::sameColumns(const Fields& a, const Fields& b) {
  // The sets below merge repeated names, so without this check the lists {a, a} and {a} would
  // compare as equal.
  if (a.size() != b.size()) return false;
  std::set<std::string> na;
  std::set<std::string> nb;
  for (const auto& f : a) na.insert(upper(f.first));
  for (const auto& f : b) nb.insert(upper(f.first));
  return na == nb;
}

std::optional<std::string> VMDBTableUpdateBase::getCreateTableSQLStmt() {
  const auto rows =
      m_db->executeQuery(VmpSqlStatement("select sql from sqlite_master where type='table' and name=?", {getTableName()}));
  if (rows.empty()) return std::nullopt;
  return rows.front().stringForColumn("sql");
}

bool VMDBTableUpdateBase::isTableExsits(const std::string& table) {
  return !m_db->executeQuery(VmpSqlStatement("select sql from sqlite_master where type='table' and name=?", {table}))
              .empty();
}

// An absent table or an unreadable statement leaves s empty, which means there is nothing to
// import. shouldUpdateTable treats the same case the other way round.
bool VMDBTableUpdateBase::shouldImportOldData() {
  if (!importsOldData()) return false;
  const auto stored = getCreateTableSQLStmt();
  const Fields s = stored ? fieldsFromCreateSQLStmt(*stored) : Fields{};
  return !s.empty() && !sameColumns(s, fieldsFromCreateSQLStmt(getCreateTableSql()));
}

bool VMDBTableUpdateBase::shouldUpdateTable() {
  const auto stored = getCreateTableSQLStmt();
  const Fields s = stored ? fieldsFromCreateSQLStmt(*stored) : Fields{};
  // Empty s counts as a difference here, so a table the file lacks is created.
  return s.empty() || !sameColumns(s, fieldsFromCreateSQLStmt(getCreateTableSql()));
}

std::vector<VmpSqlStatement> VMDBTableUpdateBase::getInsertStmtsWithResultSet(const VmpDbRows& rows,
                                                                              const std::string& table,
                                                                              const Fields& oldFields,
                                                                              const Fields& newFields) {
  std::set<std::string> newNames;
  for (const auto& f : newFields) newNames.insert(upper(f.first));
  // Keeps the old table's spelling and order of the names, because the values are looked up in the
  // old rows by these names.
  Fields common;
  for (const auto& f : oldFields)
    if (newNames.count(upper(f.first))) common.push_back(f);
  std::vector<VmpSqlStatement> out;
  // No column in common: each row gave "insert into t() values()", which the
  // database refuses, so the migration's transaction failed row by row.
  if (common.empty()) return out;
  std::string names;
  std::string marks;
  for (size_t i = 0; i < common.size(); ++i) {
    names += (i ? "," : "") + common[i].first;
    marks += i ? ",?" : "?";
  }
  // Shared columns a and c of table T give "insert into T(a,c) values(?,?)". The binds below walk
  // the same list, so the marks and the values stay in step.
  const std::string sql = "insert into " + table + "(" + names + ") values(" + marks + ")";
  for (const auto& row : rows) {
    std::vector<VmpSqlValue> binds;
    for (const auto& [column, type] : common) {
      const VmpSqlValue& value = row.valueForColumn(column);
      // The old declared type decides here, not the type of the stored value: a NULL in a VARCHAR
      // column is bound as text, one in an INTEGER column as NULL.
      if (isTextType(type)) {
        binds.emplace_back(vmpSqlValueText(value));
      } else if (vmpSqlIsNull(value) || (std::holds_alternative<std::string>(value) && std::get<std::string>(value).empty())) {
        binds.emplace_back(VmpSqlNull{});
      } else {
        binds.push_back(value);
      }
    }
    out.emplace_back(sql, std::move(binds));
  }
  return out;
}

// Must run while the old table still exists. Every row is held in memory, so nothing needs to be
// read after the drop.
std::optional<std::vector<VmpSqlStatement>> VMDBTableUpdateBase::prepareImportOldData() {
  const auto stored = getCreateTableSQLStmt();
  if (!stored) return std::nullopt;
  const auto rows = m_db->executeQuery(VmpSqlStatement("select * from " + getTableName()));
  return getInsertStmtsWithResultSet(rows, getTableName(), fieldsFromCreateSQLStmt(*stored),
                                     fieldsFromCreateSQLStmt(getCreateTableSql()));
}

void VMDBTableUpdateBase::createTableOrUpdateTableStruct() {
  // Dropping a table that does not exist is an SQL error, hence the check. The rows go with the
  // table, so any that are to survive must have been read before this call.
  if (isTableExsits(getTableName())) m_db->execTableUpdate(VmpSqlStatement("drop table " + getTableName()));
  m_db->execTableUpdate(VmpSqlStatement(getCreateTableSql()));
}

void VMDBTableUpdateBase::importOldDataToNewTable(std::vector<VmpSqlStatement> statements) {
  m_db->execTableUpdateArrayWithTransaction(std::move(statements));
}

void VMDBTableUpdateBase::tableUpdate() {
  // An unset old version never equals the new one, so a file without a recorded version is
  // compared column by column.
  if (m_oldVersion == m_newVersion) return;
  // Both decisions are taken before any change is queued: once the table is recreated its columns
  // match, and neither would hold any more.
  const bool import = shouldImportOldData();
  const bool update = shouldUpdateTable();
  std::optional<std::vector<VmpSqlStatement>> statements;
  if (import) statements = prepareImportOldData();
  if (update) createTableOrUpdateTableStruct();
  if (import && statements && !statements->empty()) importOldDataToNewTable(std::move(*statements));
  // Makes a second call on the same updater return at once.
  m_oldVersion = m_newVersion;
}

std::string VmpDBTableUpdateDownloadList::getTableName() const { return VmpDbSchema::kMedia; }
std::string VmpDBTableUpdateDownloadList::getCreateTableSql() const { return VmpDbSchema::createSql(VmpDbSchema::kMedia); }
std::string VmpBTableUpdatePlayHistory::getTableName() const { return VmpDbSchema::kPlayHistory; }
std::string VmpBTableUpdatePlayHistory::getCreateTableSql() const {
  return VmpDbSchema::createSql(VmpDbSchema::kPlayHistory);
}
std::string VMDBTableUpdateCollect::getTableName() const { return VmpDbSchema::kCollect; }
std::string VMDBTableUpdateCollect::getCreateTableSql() const { return VmpDbSchema::createSql(VmpDbSchema::kCollect); }
std::string VMDBTableUpdateAdvtMaterial::getTableName() const { return VmpDbSchema::kAdvtMaterial; }
std::string VMDBTableUpdateAdvtMaterial::getCreateTableSql() const {
  return VmpDbSchema::createSql(VmpDbSchema::kAdvtMaterial);
}
