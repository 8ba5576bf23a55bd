#pragma once
// The one value type of the platform: what user defaults, property lists, the
// keyed archive and notification user info hold. Kinds: nil, bool, int64,
// double, string (UTF-8), data (bytes), date, array, dictionary (keys sorted)
// and object (an application Object, by shared_ptr; property lists and user
// defaults refuse it, the keyed archive stores it by class name).
//
// A Value is a plain copyable tree; copies are deep except for objects, which
// are shared. Not synchronised: share read-only or guard it.

#include "platform/Date.h"
#include "platform/Object.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::foundation {

class Value;
using Array = std::vector<Value>;
using Data = std::vector<std::uint8_t>;
// Dictionary is declared in Object.h: std::map<std::string, Value, std::less<>>.
using ObjectRef = std::shared_ptr<Object>;

class Value {
public:
  enum class Kind { kNil, kBool, kInt, kDouble, kString, kData, kDate, kArray, kDictionary, kObject };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : m_v(b) {}
  // Integers are held as int64 (unsigned values above its range wrap).
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T i) : m_v(static_cast<int64_t>(i)) {}
  Value(double d) : m_v(d) {}
  Value(float f) : m_v(static_cast<double>(f)) {}
  Value(const char* s) : m_v(std::string(s)) {}
  Value(std::string s) : m_v(std::move(s)) {}
  Value(std::string_view s) : m_v(std::string(s)) {}
  Value(Data d) : m_v(std::move(d)) {}
  Value(Date d) : m_v(d) {}
  Value(Array a) : m_v(std::move(a)) {}
  Value(Dictionary d) : m_v(std::move(d)) {}
  Value(ObjectRef o) : m_v(std::move(o)) {}
  template <std::derived_from<Object> T>
  Value(std::shared_ptr<T> o) : m_v(ObjectRef(std::move(o))) {}

  Kind kind() const { return static_cast<Kind>(m_v.index()); }
  bool is_nil() const { return kind() == Kind::kNil; }
  bool is_number() const { return kind() == Kind::kBool || kind() == Kind::kInt || kind() == Kind::kDouble; }

  // Exact accessors: a pointer to the held alternative, or nullptr when the
  // value is of another kind.
  const bool* if_bool() const { return std::get_if<bool>(&m_v); }
  const int64_t* if_int() const { return std::get_if<int64_t>(&m_v); }
  const double* if_double() const { return std::get_if<double>(&m_v); }
  const std::string* if_string() const { return std::get_if<std::string>(&m_v); }
  const Data* if_data() const { return std::get_if<Data>(&m_v); }
  const Date* if_date() const { return std::get_if<Date>(&m_v); }
  const Array* if_array() const { return std::get_if<Array>(&m_v); }
  const Dictionary* if_dictionary() const { return std::get_if<Dictionary>(&m_v); }
  Array* if_array() { return std::get_if<Array>(&m_v); }
  Dictionary* if_dictionary() { return std::get_if<Dictionary>(&m_v); }
  ObjectRef object() const;
  template <std::derived_from<Object> T>
  std::shared_ptr<T> object_as() const {
    return std::dynamic_pointer_cast<T>(object());
  }

  // Number-like reads, as the platform's numbers and texts convert: any
  // number converts (a double to an integer truncates toward zero, clamped to
  // the int64 range); a string is read as a leading decimal number (a bool from
  // a string is true for "YES", "yes", "true", "TRUE" or a non-zero number);
  // every other kind gives `fallback`.
  bool to_bool(bool fallback = false) const;
  int64_t to_int(int64_t fallback = 0) const;
  double to_double(double fallback = 0.0) const;
  // The string, or `fallback` when the value is not a string.
  std::string to_string(std::string fallback = {}) const;

  // Dictionary convenience: the entry under `key`, or a nil value when this is
  // not a dictionary or has no such key.
  const Value& operator[](std::string_view key) const;

  // Deep equality; objects are equal only when they are the same object.
  // Kinds never compare equal across (1 != 1.0 != true).
  bool operator==(const Value& other) const;

  // A short readable rendering for logs and test failures.
  std::string description() const;

  static const Value& nil();

private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Data, Date, Array, Dictionary, ObjectRef> m_v;
};

} // namespace platform::foundation
