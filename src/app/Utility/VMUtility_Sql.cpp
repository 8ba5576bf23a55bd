/*
 * Doubles single quotes and copies other bytes unchanged, so "it's" becomes "it''s".
 */
#include "app/Utility/VMUtility_Sql.h"

std::string sql_escape_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string VMUtility_Sql::stringBySqlEscape(std::string_view text) { return sql_escape_string(text); }

