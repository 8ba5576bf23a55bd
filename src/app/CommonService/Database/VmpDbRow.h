#pragma once
// One row read out of a query: column names and values in the query's
// column order. Rows are read out completely on the database queue, so no
// cursor is ever stepped elsewhere. Reads by name compare names without
// regard to case, as SQLite does; an unknown column reads as NULL.

#include "app/CommonService/Database/VmpSqlValue.h"
#include "app/Utility/VmpFoundation.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VmpDbRow {
public:
  VmpDbRow(std::shared_ptr<const std::vector<std::string>> columns, std::vector<VmpSqlValue> values);

  size_t columnCount() const { return m_values.size(); }
  const std::vector<std::string>& columns() const { return *m_columns; }
  const std::vector<VmpSqlValue>& values() const { return m_values; }

  // The value of a column, or NULL when the row has no such column.
  const VmpSqlValue& valueForColumn(std::string_view column) const;
  bool columnIsNull(std::string_view column) const { return vmpSqlIsNull(valueForColumn(column)); }
  // Text of the column (NULL: the empty text).
  std::string stringForColumn(std::string_view column) const;
  // nullopt for NULL or a missing column.
  std::optional<std::string> optionalStringForColumn(std::string_view column) const;
  // Numbers as SQLite converts them: texts are read as a leading number,
  // NULL is 0; the 32-bit read truncates.
  std::int32_t intForColumn(std::string_view column) const;
  std::int64_t longForColumn(std::string_view column) const;
  double doubleForColumn(std::string_view column) const;
  std::int64_t intForColumnIndex(size_t index) const;
  // Column name -> value; NULL columns are left out.
  pf::Dictionary resultDictionary() const;

  static std::int64_t toInt(const VmpSqlValue& value);
  static double toDouble(const VmpSqlValue& value);
  static pf::Value toPlatformValue(const VmpSqlValue& value);

private:
  std::shared_ptr<const std::vector<std::string>> m_columns;
  std::vector<VmpSqlValue> m_values;
};

using VmpDbRows = std::vector<VmpDbRow>;
