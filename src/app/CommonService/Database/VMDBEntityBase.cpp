#include "app/CommonService/Database/VMDBEntityBase.h"

#include "app/Utility/VMUtility_UrlString.h"

#include <cstdlib>

namespace {

std::string trimSpacesAndTabs(const std::string& text) {
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

bool isTextColumn(const std::string& type) { return type.rfind("VARCHAR", 0) == 0 || type.rfind("TEXT", 0) == 0; }

// The number a decimal text spells, or nil.
pf::Value numberFromText(const std::string& text) {
  if (text.empty()) return {};
  char* end = nullptr;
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
  return static_cast<std::int64_t>(0);
}

} // namespace

void VMDBEntityBase::addToBaseWithMapping(const Mapping& mapping, const std::string& className) {
  for (auto& entry : m_subClassDict) {
    if (entry.first == className) {
      entry.second = mapping;
      return;
    }
  }
  m_subClassDict.emplace_back(className, mapping);
}

std::optional<std::string> VMDBEntityBase::getParmeFromDic(const std::string& column) const {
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
  for (const auto& [key, value] : *dict) setField(value, key);
  return *this;
}

void VMDBEntityBase::setField(const pf::Value& value, const std::string& column) {
  if (!value.if_string() && !value.is_number()) return;
  const auto property = getParmeFromDic(column);
  if (!property || property->empty()) return;
  auto it = m_properties.find(*property);
  if (it == m_properties.end() || it->second.readOnly || !it->second.set) return;
  pf::Value v = value;
  if (const auto* s = v.if_string()) v = trimSpacesAndTabs(*s);
  if (it->second.kind == PropertyKind::kNumber && v.if_string()) {
    v = numberFromText(*v.if_string());
  } else if (it->second.kind == PropertyKind::kText && v.is_number()) {
    v = VMUtility_UrlString::textOfValue(v);
  }
  it->second.set(std::move(v));
}

std::optional<VMDBEntityBase::PropertyKind> VMDBEntityBase::getPropTypeWithPropertyName(const std::string& property) const {
  auto it = m_properties.find(property);
  if (it == m_properties.end() || it->second.readOnly) return std::nullopt;
  return it->second.kind;
}

pf::Value VMDBEntityBase::valueOfProperty(const std::string& property) const {
  auto it = m_properties.find(property);
  if (it == m_properties.end() || !it->second.get) return {};
  return it->second.get();
}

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

std::optional<VmpSqlStatement> VMDBEntityBase::getInsertSqlWithTableName(const std::string& table,
                                                                         const FieldTypes& fields) const {
  const Mapping mapping = getAllFieldToProperty();
  if (table.empty() || mapping.empty() || fields.empty()) return std::nullopt;
  std::string names;
  std::string marks;
  std::vector<VmpSqlValue> binds;
  for (const auto& [column, property] : mapping) {
    auto type = fields.find(column);
    if (type == fields.end()) continue;
    auto value = getSQLValueWithProperty(property, type->second);
    if (!value) continue;
    if (!binds.empty()) {
      names += ",";
      marks += ",";
    }
    names += column;
    marks += "?";
    binds.push_back(std::move(*value));
  }
  if (binds.empty()) return std::nullopt;
  return VmpSqlStatement("insert into " + table + "(" + names + ") values(" + marks + ")", std::move(binds));
}

std::optional<VmpSqlStatement> VMDBEntityBase::getUpdateSqlWithTableName(const std::string& table,
                                                                         const std::string& primaryKey,
                                                                         const FieldTypes& fields) const {
  const Mapping mapping = getAllFieldToProperty();
  if (table.empty() || mapping.empty() || fields.empty()) return std::nullopt;
  auto keyType = fields.find(primaryKey);
  const auto keyProperty = getParmeFromDic(primaryKey);
  if (keyType == fields.end() || !keyProperty) return std::nullopt;
  auto keyValue = getSQLValueWithProperty(*keyProperty, keyType->second);
  if (!keyValue) return std::nullopt;
  std::vector<std::string> sets;
  std::vector<VmpSqlValue> binds;
  for (const auto& [column, property] : mapping) {
    if (column == primaryKey) continue;
    auto type = fields.find(column);
    if (type == fields.end()) continue;
    auto value = getSQLValueWithProperty(property, type->second);
    if (!value) continue;
    sets.push_back(column + "=?");
    binds.push_back(std::move(*value));
  }
  // Nothing but the key to write: there is no update to make.
  if (sets.empty()) return std::nullopt;
  std::string sql = "update " + table + " set ";
  for (size_t i = 0; i < sets.size(); ++i) sql += sets[i] + (i + 1 < sets.size() ? " ," : " ");
  sql += "where " + primaryKey + "=?";
  binds.push_back(std::move(*keyValue));
  return VmpSqlStatement(std::move(sql), std::move(binds));
}

std::optional<VmpSqlStatement> VMDBEntityBase::getDeleteSqlWithTableName(const std::string& table,
                                                                         const std::string& primaryKey,
                                                                         const FieldTypes& fields) const {
  const Mapping mapping = getAllFieldToProperty();
  if (table.empty() || mapping.empty() || fields.empty()) return std::nullopt;
  auto keyType = fields.find(primaryKey);
  const auto keyProperty = getParmeFromDic(primaryKey);
  if (keyType == fields.end() || !keyProperty) return std::nullopt;
  auto keyValue = getSQLValueWithProperty(*keyProperty, keyType->second);
  if (!keyValue) return std::nullopt;
  return VmpSqlStatement("delete from " + table + " where " + primaryKey + "=?", {std::move(*keyValue)});
}

void VMDBEntityBase::declareProperty(const std::string& name, Property property) {
  m_properties[name] = std::move(property);
}

void VMDBEntityBase::declareValueProperty(const std::string& name, PropertyKind kind, pf::Value* slot, bool readOnly) {
  Property p;
  p.kind = kind;
  p.readOnly = readOnly;
  p.get = [slot] { return *slot; };
  p.set = [slot](pf::Value v) { *slot = std::move(v); };
  declareProperty(name, std::move(p));
}
