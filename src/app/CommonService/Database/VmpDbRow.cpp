/*
 * Looks up a row's values by column name or index and converts them to text, numbers or platform
 * values. The typed readers by name go through valueForColumn and then one shared converter, so
 * missing columns and NULL get the same treatment in each. Conversions test which alternative the
 * variant holds and fall back to an empty or zero result.
 */
#include "app/CommonService/Database/VmpDbRow.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

std::string vmpSqlValueText(const VmpSqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) {
    char buffer[64];
    // Fifteen significant digits hide binary rounding noise: 0.30000000000000004 becomes "0.3",
    // and 2.0 becomes "2".
    std::snprintf(buffer, sizeof buffer, "%.15g", *d);
    return buffer;
  }
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return {};
}

VmpDbRow::VmpDbRow(std::shared_ptr<const std::vector<std::string>> columns, std::vector<VmpSqlValue> values)
    : m_columns(std::move(columns)), m_values(std::move(values)) {}

// Returns a reference either into this row, valid as long as the row is, or to a static NULL. If
// two columns share a name, the first wins.
const VmpSqlValue& VmpDbRow::valueForColumn(std::string_view column) const {
  static const VmpSqlValue kNull;
  const auto& names = *m_columns;
  for (size_t i = 0; i < names.size() && i < m_values.size(); ++i) {
    // A string_view need not end in a zero byte, so the lengths are compared first and then
    // exactly that many characters. Without the length test, "name" would also match "nameId".
    if (names[i].size() == column.size() &&
        ::strncasecmp(names[i].data(), column.data(), column.size()) == 0)
      return m_values[i];
  }
  return kNull;
}

std::string VmpDbRow::stringForColumn(std::string_view column) const {
  return vmpSqlValueText(valueForColumn(column));
}

std::optional<std::string> VmpDbRow::optionalStringForColumn(std::string_view column) const {
  const VmpSqlValue& v = valueForColumn(column);
  if (vmpSqlIsNull(v)) return std::nullopt;
  return vmpSqlValueText(v);
}

// Doubles lose their fraction towards zero (2.9 gives 2, -2.9 gives -2). Text is read up to the
// first character that doesn't fit: "12abc" gives 12, "abc" gives 0.
std::int64_t VmpDbRow::toInt(const VmpSqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return static_cast<std::int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&value)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

double VmpDbRow::toDouble(const VmpSqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* s = std::get_if<std::string>(&value)) return std::strtod(s->c_str(), nullptr);
  return 0.0;
}

pf::Value VmpDbRow::toPlatformValue(const VmpSqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return pf::Value(*i);
  if (const auto* d = std::get_if<double>(&value)) return pf::Value(*d);
  if (const auto* s = std::get_if<std::string>(&value)) return pf::Value(*s);
  return pf::Value();
}

std::int32_t VmpDbRow::intForColumn(std::string_view column) const {
  // Keeps the low 32 bits of the 64-bit value: 4294967297 reads as 1. Use longForColumn where
  // values can be that large.
  return static_cast<std::int32_t>(toInt(valueForColumn(column)));
}

std::int64_t VmpDbRow::longForColumn(std::string_view column) const { return toInt(valueForColumn(column)); }

double VmpDbRow::doubleForColumn(std::string_view column) const { return toDouble(valueForColumn(column)); }

std::int64_t VmpDbRow::intForColumnIndex(size_t index) const {
  return index < m_values.size() ? toInt(m_values[index]) : 0;
}

pf::Dictionary VmpDbRow::resultDictionary() const {
  pf::Dictionary out;
  const auto& names = *m_columns;
  for (size_t i = 0; i < names.size() && i < m_values.size(); ++i) {
    // A NULL column leaves no key, so a reader of the dictionary can't tell it from a column the
    // query didn't select.
    if (vmpSqlIsNull(m_values[i])) continue;
    out[names[i]] = toPlatformValue(m_values[i]);
  }
  return out;
}
