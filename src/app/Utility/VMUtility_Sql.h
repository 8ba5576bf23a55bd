#pragma once
// Quote escaping for SQL built as text: every "'" becomes "''"; callers put
// the result between single quotes. Stateless; any thread.

#include <string>
#include <string_view>

class VMUtility_Sql {
public:
  // An absent text (an empty view) gives the empty text.
  static std::string stringBySqlEscape(std::string_view text);
};

std::string sql_escape_string(std::string_view text);
