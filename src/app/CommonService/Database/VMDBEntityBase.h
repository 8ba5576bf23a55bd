#pragma once
// A base for record objects kept in a table of the local database. A
// subclass declares its properties (name, kind, accessors) and registers
// mappings from column name to property name; the base then fills the
// object from a row and writes insert, update and delete statements for it,
// converting each value by the property's kind and the column's declared
// type ("VARCHAR(200)", "TEXT", "INTEGER", "DOUBLE" ...). The statements
// run bind their values, never paste them into the text; the literal text
// of each is there for a caller that asks for it.
//
// Column order of the statements: the order in which the columns were
// first registered (mappings merge in registration order; a later mapping
// that names the same column replaces its property, not its place).
//
// One thread at a time, like any record.

#include "app/CommonService/Database/VmpDbRow.h"
#include "app/CommonService/Database/VmpSqlValue.h"
#include "app/Utility/VmpFoundation.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VMDBEntityBase {
public:
  enum class PropertyKind { kText, kNumber, kOther };
  // Column -> property, in declaration order.
  using Mapping = std::vector<std::pair<std::string, std::string>>;
  // Column -> declared type.
  using FieldTypes = std::map<std::string, std::string>;

  VMDBEntityBase() = default;
  virtual ~VMDBEntityBase() = default;
  // Properties are bound to the object's own members.
  VMDBEntityBase(const VMDBEntityBase&) = delete;
  VMDBEntityBase& operator=(const VMDBEntityBase&) = delete;

  // Registers `mapping` under `className`, replacing an earlier one of that name.
  void addToBaseWithMapping(const Mapping& mapping, const std::string& className);
  // The property of a column: the first registered mapping that has it.
  std::optional<std::string> getParmeFromDic(const std::string& column) const;
  std::optional<std::string> getParmeWithFieldName(const std::string& column) const { return getParmeFromDic(column); }
  Mapping getAllFieldToProperty() const;

  // nullptr leaves the object unchanged.
  VMDBEntityBase& loadFromTable(const VmpDbRow* row);
  // Anything but a dictionary leaves the object unchanged.
  VMDBEntityBase& loadFromDic(const pf::Value& dictionary);
  // Sets the property mapped to `column`: only texts and numbers are taken
  // (NULL leaves the property as it was); texts are trimmed of spaces and
  // tabs; a text for a number property becomes the number it spells (nil
  // when it spells none), a number for a text property its decimal text.
  void setField(const pf::Value& value, const std::string& column);

  // nullopt when the property is unknown or read-only.
  std::optional<PropertyKind> getPropTypeWithPropertyName(const std::string& property) const;
  // The value bound for a property in a column of `fieldType`: text columns
  // get text ('' for nil), other columns the number or text as it is (0 for
  // nil); nullopt when the property or type is unknown or of another kind.
  std::optional<VmpSqlValue> getSQLValueWithProperty(const std::string& property, const std::string& fieldType) const;

  // The same value as SQL text: in a text column between single quotes with
  // each quote doubled ('' for nil), elsewhere bare (0 for nil).
  std::optional<std::string> getSQLStringValueWithProperty(const std::string& property,
                                                           const std::string& fieldType) const;

  // Statements with their values bound (what the record's stores run).
  std::optional<VmpSqlStatement> getInsertSqlWithTableName(const std::string& table, const FieldTypes& fields) const;
  std::optional<VmpSqlStatement> getUpdateSqlWithTableName(const std::string& table, const std::string& primaryKey,
                                                           const FieldTypes& fields) const;
  std::optional<VmpSqlStatement> getDeleteSqlWithTableName(const std::string& table, const std::string& primaryKey,
                                                           const FieldTypes& fields) const;

  // The same statements as plain text, each value written in as its
  // literal (getSQLStringValueWithProperty), for a caller that wants the
  // text itself; what is run is the bound form above.
  std::optional<std::string> getInsertSqlTextWithTableName(const std::string& table, const FieldTypes& fields) const;
  std::optional<std::string> getUpdateSqlTextWithTableName(const std::string& table, const std::string& primaryKey,
                                                           const FieldTypes& fields) const;
  std::optional<std::string> getDeleteSqlTextWithTableName(const std::string& table, const std::string& primaryKey,
                                                           const FieldTypes& fields) const;

  // The current value of a property (nil when unset or unknown).
  pf::Value valueOfProperty(const std::string& property) const;

protected:
  struct Property {
    PropertyKind kind = PropertyKind::kText;
    bool readOnly = false;
    std::function<pf::Value()> get;
    std::function<void(pf::Value)> set;
  };
  // Declares a property (subclasses call it from their constructor).
  void declareProperty(const std::string& name, Property property);
  // A text or number property stored in `slot`.
  void declareValueProperty(const std::string& name, PropertyKind kind, pf::Value* slot, bool readOnly = false);

private:
  enum class Verb { kInsert, kUpdate, kDelete };
  enum class ValueForm { kBound, kLiteral };
  std::optional<VmpSqlStatement> statement(Verb verb, const std::string& table, const std::string& primaryKey,
                                           const FieldTypes& fields, ValueForm form) const;

  std::vector<std::pair<std::string, Mapping>> m_subClassDict;
  std::map<std::string, Property> m_properties;
};
