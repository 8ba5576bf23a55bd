/*
 * Turns a record's declared properties into SQL statements and fills them from a database row,
 * using column-to-property mappings registered per class. Loading goes from row to dictionary to
 * setField, which fits each value to the property's kind before calling its setter. Writing goes
 * the other way: statement() merges the mappings, keeps the columns found in the caller's field
 * types and reads their values through the getters, as bound marks or literal text. Mappings and
 * properties must both be registered first, since a column lacking either is neither loaded nor
 * written.
 */
#include "app/CommonService/Database/VMDBEntityBase.h"

#include "app/Utility/VMUtility_Sql.h"
#include "app/Utility/VMUtility_UrlString.h"

#include <cstdlib>

namespace {

// Empty or all-blank text gives an empty string. Inner blanks and line breaks stay: " a b\t"
// becomes "a b".
std::string trimSpacesAndTabs(const std::string& text) {
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// Matches by prefix, so "VARCHAR(64)" counts as text too. The comparison is case-sensitive: the
// declared type has to be in capitals.
bool isTextColumn(const std::string& type) { return type.rfind("VARCHAR", 0) == 0 || type.rfind("TEXT", 0) == 0; }

// The number a decimal text spells, or nil.
pf::Value numberFromText(const std::string& text) {
  if (text.empty()) return {};
  char* end = nullptr;
  // The integer reading comes first so that whole numbers stay exact 64-bit values instead of
  // passing through a double. "12" ends at the terminator and is an integer; "1.5" stops at the
  // point and falls through to strtod; "12x" fails both and gives nil.
  const long long i = std::strtoll(text.c_str(), &end, 10);
  if (end && *end == '\0') return pf::Value(static_cast<std::int64_t>(i));
  const double d = std::strtod(text.c_str(), &end);
  if (end && *end == '\0') return pf::Value(d);
  return {};
}

VmpSqlValue numberValue(const pf::Value& v) {
  if (const auto* i = v.if_int()) return *i;
  if (const auto* b = v.if_bool()) return static_cast<std::int64_t>(*b ? 1 : 0);
  if (const auto* d = v.if_double()) return *d;
  // Nil and anything else that is not a number is written as 0, so a numeric column still gets a
  // value.
  return static_cast<std::int64_t>(0);
}

} // namespace

void VMDBEntityBase::addToBaseWithMapping(const Mapping& mapping, const std::string& className) {
  // Registering a class again replaces its mapping in place. The order of the classes is kept, and
  // both lookups below depend on that order.
  for (auto& entry : m_subClassDict) {
    if (entry.first == className) {
      entry.second = mapping;
      return;
    }
  }
  m_subClassDict.emplace_back(className, mapping);
}

std::optional<std::string> VMDBEntityBase::getParmeFromDic(const std::string& column) const {
  // Searches the classes in the order they were registered and stops at the first one that maps
  // the column.
  for (const auto& [name, mapping] : m_subClassDict)
    for (const auto& [col, prop] : mapping)
      if (col == column) return prop;
  return std::nullopt;
}

VMDBEntityBase::Mapping VMDBEntityBase::getAllFieldToProperty() const {
  Mapping merged;
  for (const auto& [name, mapping] : m_subClassDict) {
    for (const auto& [col, prop] : mapping) {
      bool replaced = false;
      // A column that a later class maps again takes the later property but keeps its earlier
      // place, so each column appears once in the merged list and never twice in a statement.
      for (auto& m : merged) {
        if (m.first == col) {
          m.second = prop;
          replaced = true;
        }
      }
      if (!replaced) merged.emplace_back(col, prop);
    }
  }
  return merged;
}

VMDBEntityBase& VMDBEntityBase::loadFromTable(const VmpDbRow* row) {
  if (!row) return *this;
  return loadFromDic(pf::Value(row->resultDictionary()));
}

VMDBEntityBase& VMDBEntityBase::loadFromDic(const pf::Value& dictionary) {
  const pf::Dictionary* dict = dictionary.if_dictionary();
  if (!dict) return *this;
  // Columns missing from the dictionary keep the values their properties already have; nothing is
  // reset before loading.
  for (const auto& [key, value] : *dict) setField(value, key);
  return *this;
}

void VMDBEntityBase::setField(const pf::Value& value, const std::string& column) {
  // Nil, lists and other values that are neither text nor number leave the property as it was.
  if (!value.if_string() && !value.is_number()) return;
  const auto property = getParmeFromDic(column);
  if (!property || property->empty()) return;
  auto it = m_properties.find(*property);
  // Read-only properties are refused here even though they may have a setter.
  if (it == m_properties.end() || it->second.readOnly || !it->second.set) return;
  pf::Value v = value;
  if (const auto* s = v.if_string()) v = trimSpacesAndTabs(*s);
  // Runs after the trim, so " 12 " reaches a number property as 12. Text that spells no number
  // sets the property to nil rather than keeping the old value. In the other direction, a number
  // meant for a text property is stored as its text.
  if (it->second.kind == PropertyKind::kNumber && v.if_string()) {
    v = numberFromText(*v.if_string());
  } else if (it->second.kind == PropertyKind::kText && v.is_number()) {
    v = VMUtility_UrlString::textOfValue(v);
  }
  it->second.set(std::move(v));
}

std::optional<VMDBEntityBase::PropertyKind> VMDBEntityBase::getPropTypeWithPropertyName(const std::string& property) const {
  auto it = m_properties.find(property);
  // Reporting no kind for a read-only property is what keeps it out of the statements:
  // getSQLValueWithProperty gives up without a kind.
  if (it == m_properties.end() || it->second.readOnly) return std::nullopt;
  return it->second.kind;
}

pf::Value VMDBEntityBase::valueOfProperty(const std::string& property) const {
  auto it = m_properties.find(property);
  if (it == m_properties.end() || !it->second.get) return {};
  return it->second.get();
}

// No result means the column is left out of the statement, which differs from a nil property: that
// one is written as an empty text in a text column and as 0 in others. The column type decides the
// form, so the number 5 goes into a VARCHAR column as the text "5".
std::optional<VmpSqlValue> VMDBEntityBase::getSQLValueWithProperty(const std::string& property,
                                                                   const std::string& fieldType) const {
  if (property.empty() || fieldType.empty()) return std::nullopt;
  const auto kind = getPropTypeWithPropertyName(property);
  if (!kind) return std::nullopt;
  const pf::Value value = valueOfProperty(property);
  const bool text = isTextColumn(fieldType);
  switch (*kind) {
  case PropertyKind::kText:
    if (text) return VmpSqlValue(value.is_nil() ? std::string() : VMUtility_UrlString::textOfValue(value));
    if (value.is_nil()) return VmpSqlValue(static_cast<std::int64_t>(0));
    return VmpSqlValue(VMUtility_UrlString::textOfValue(value));
  case PropertyKind::kNumber:
    if (text) return VmpSqlValue(value.is_nil() ? std::string() : VMUtility_UrlString::textOfValue(value));
    return numberValue(value);
  case PropertyKind::kOther:
    break;
  }
  return std::nullopt;
}

std::optional<std::string> VMDBEntityBase::getSQLStringValueWithProperty(const std::string& property,
                                                                         const std::string& fieldType) const {
  auto value = getSQLValueWithProperty(property, fieldType);
  if (!value) return std::nullopt;
  std::string text;
  // Doubles take the same text conversion that getSQLValueWithProperty uses for text columns, so a
  // value reads alike in both.
  if (const auto* d = std::get_if<double>(&*value))
    text = VMUtility_UrlString::textOfValue(pf::Value(*d));
  else
    text = vmpSqlValueText(*value);
  // Only text columns are quoted and escaped: 5 becomes '5' in a VARCHAR column and stays 5 in an
  // INTEGER one.
  if (isTextColumn(fieldType)) return "'" + sql_escape_string(text) + "'";
  return text;
}

std::optional<VmpSqlStatement> VMDBEntityBase::statement(Verb verb, const std::string& table,
                                                         const std::string& primaryKey, const FieldTypes& fields,
                                                         ValueForm form) const {
  const Mapping mapping = getAllFieldToProperty();
  if (table.empty() || mapping.empty() || fields.empty()) return std::nullopt;
  // Appends the value of `property` in a column of `type` to `text`: a mark
  // with the value put in `binds`, or the literal; false when it has none.
  const auto put = [&](std::string& text, std::vector<VmpSqlValue>& binds, const std::string& property,
                       const std::string& type) {
    if (form == ValueForm::kLiteral) {
      auto literal = getSQLStringValueWithProperty(property, type);
      if (literal) text += *literal;
      return bool(literal);
    }
    auto value = getSQLValueWithProperty(property, type);
    // Leaves before touching either output, so the marks in the text and the entries in the binds
    // always match in number and order.
    if (!value) return false;
    text += "?";
    binds.push_back(std::move(*value));
    return true;
  };
  VmpSqlStatement out;
  if (verb == Verb::kInsert) {
    std::string names, values;
    for (const auto& [column, property] : mapping) {
      auto type = fields.find(column);
      // The field types act as a filter: a mapped column that the table does not have is passed
      // over.
      if (type == fields.end()) continue;
      std::string value;
      // The value is tried before the name is added, so a column without one leaves no stray name
      // or comma.
      if (!put(value, out.binds, property, type->second)) continue;
      if (!names.empty()) {
        names += ",";
        values += ",";
      }
      names += column;
      values += value;
    }
    // No column with a value: "insert into t() values()" is refused by the
    // database: an error for a record that has nothing to write.
    if (names.empty()) return std::nullopt;
    out.sql = "insert into " + table + "(" + names + ") values(" + values + ")";
    return out;
  }
  // Update and delete need a key column that has a type, a mapped property and a value. Without
  // any of these there is no statement at all, rather than one lacking its where clause.
  auto keyType = fields.find(primaryKey);
  const auto keyProperty = getParmeFromDic(primaryKey);
  if (keyType == fields.end() || !keyProperty) return std::nullopt;
  std::string key = primaryKey + "=";
  // The key's bind is kept apart because its mark comes last in an update. With key id and columns
  // id, a and b, the result is "update t set a=? ,b=? where id=?", bound to a, b, id in that
  // order.
  std::vector<VmpSqlValue> keyBinds;
  if (!put(key, keyBinds, *keyProperty, keyType->second)) return std::nullopt;
  if (verb == Verb::kDelete) {
    out.sql = "delete from " + table + " where " + key;
    out.binds = std::move(keyBinds);
    return out;
  }
  std::vector<std::string> sets;
  for (const auto& [column, property] : mapping) {
    // The key picks the row and is not itself rewritten.
    if (column == primaryKey) continue;
    auto type = fields.find(column);
    if (type == fields.end()) continue;
    std::string set = column + "=";
    if (put(set, out.binds, property, type->second)) sets.push_back(std::move(set));
  }
  // Nothing but the key to write: "update t set where k=v" is refused by
  // the database: an error for a record that has nothing to write.
  if (sets.empty()) return std::nullopt;
  out.sql = "update " + table + " set ";
  for (size_t i = 0; i < sets.size(); ++i) out.sql += sets[i] + (i + 1 < sets.size() ? " ," : " ");
  out.sql += "where " + key;
  for (auto& v : keyBinds) out.binds.push_back(std::move(v));
  return out;
}

std::optional<VmpSqlStatement> VMDBEntityBase::getInsertSqlWithTableName(const std::string& table,
                                                                         const FieldTypes& fields) const {
  return statement(Verb::kInsert, table, {}, fields, ValueForm::kBound);
}

std::optional<VmpSqlStatement> VMDBEntityBase::getUpdateSqlWithTableName(const std::string& table,
                                                                         const std::string& primaryKey,
                                                                         const FieldTypes& fields) const {
  return statement(Verb::kUpdate, table, primaryKey, fields, ValueForm::kBound);
}

std::optional<VmpSqlStatement> VMDBEntityBase::getDeleteSqlWithTableName(const std::string& table,
                                                                         const std::string& primaryKey,
                                                                         const FieldTypes& fields) const {
  return statement(Verb::kDelete, table, primaryKey, fields, ValueForm::kBound);
}

namespace {
// Dropping the binds loses nothing, since the literal form puts each value in the text and leaves
// them empty.
std::optional<std::string> textOf(std::optional<VmpSqlStatement> statement) {
  if (!statement) return std::nullopt;
  return std::move(statement->sql);
}
} // namespace

std::optional<std::string> VMDBEntityBase::getInsertSqlTextWithTableName(const std::string& table,
                                                                         const FieldTypes& fields) const {
  return textOf(statement(Verb::kInsert, table, {}, fields, ValueForm::kLiteral));
}

std::optional<std::string> VMDBEntityBase::getUpdateSqlTextWithTableName(const std::string& table,
                                                                         const std::string& primaryKey,
                                                                         const FieldTypes& fields) const {
  return textOf(statement(Verb::kUpdate, table, primaryKey, fields, ValueForm::kLiteral));
}

std::optional<std::string> VMDBEntityBase::getDeleteSqlTextWithTableName(const std::string& table,
                                                                         const std::string& primaryKey,
                                                                         const FieldTypes& fields) const {
  return textOf(statement(Verb::kDelete, table, primaryKey, fields, ValueForm::kLiteral));
}

// Declaring a name again replaces the earlier property.
void VMDBEntityBase::declareProperty(const std::string& name, Property property) {
  m_properties[name] = std::move(property);
}

// Both closures hold the bare pointer, so the slot must outlive the property and stay at the same
// address. A copy of the property still reads and writes the original slot.
void VMDBEntityBase::declareValueProperty(const std::string& name, PropertyKind kind, pf::Value* slot, bool readOnly) {
  Property p;
  p.kind = kind;
  p.readOnly = readOnly;
  p.get = [slot] { return *slot; };
  p.set = [slot](pf::Value v) { *slot = std::move(v); };
  declareProperty(name, std::move(p));
}
