#pragma once
// The values the local database stores and binds: SQL NULL, a 64-bit
// integer, a double or a UTF-8 text. Every statement of the application
// carries its values as bound parameters next to its SQL text, never pasted
// into it, so a title with quotes or any other text is stored as it is.
// Pasted in, a quote in a title from the server broke the statement and its
// row was lost, and such a text could run SQL of its own.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using VmpSqlNull = std::monostate;
using VmpSqlValue = std::variant<VmpSqlNull, std::int64_t, double, std::string>;

// One SQL statement: its text with "?" placeholders and the values bound to
// them, in order.
struct VmpSqlStatement {
  std::string sql;
  std::vector<VmpSqlValue> binds;

  VmpSqlStatement() = default;
  VmpSqlStatement(std::string text, std::vector<VmpSqlValue> values = {})
      : sql(std::move(text)), binds(std::move(values)) {}
  VmpSqlStatement(const char* text) : sql(text) {}
};

inline bool vmpSqlIsNull(const VmpSqlValue& v) { return std::holds_alternative<VmpSqlNull>(v); }

// The text form of a value, as SQLite turns a column into text: NULL gives
// the empty text, integers their decimal text, doubles up to 15 significant
// digits.
std::string vmpSqlValueText(const VmpSqlValue& value);
