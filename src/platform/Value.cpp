/*
 * Implements the conversions, lookup, equality and log rendering of the variant-backed Value. The
 * functions switch on kind(), which is the variant's index cast to the enum, so the enumerators
 * and the variant's alternatives must stay in the same order. String reads share one
 * leading-number parser, and doubles become integers through one clamping helper.
 */
#include "platform/Value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform::foundation {
namespace {

// Reads a leading decimal number the way the platform's text-to-number reads
// do: leading spaces skipped, optional sign, digits, optional fraction and
// exponent; trailing text ignored.
bool leading_number(const std::string& s, double& out) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over here.
  if (first < last && *first == '+') ++first;
  auto res = std::from_chars(first, last, out);
  // Stopping early at other text still counts as success. No digits, or a magnitude a double
  // cannot hold such as "1e999", is a failure.
  return res.ec == std::errc();
}

int64_t clamp_to_int(double d) {
  if (std::isnan(d)) return 0;
  // This bound is 2^63, one above the largest int64. Casting a double outside the range is
  // undefined behaviour, so both ends are caught before the cast.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

void append_description(const Value& v, std::string& out) {
  switch (v.kind()) {
  case Value::Kind::kNil: out += "nil"; break;
  case Value::Kind::kBool: out += *v.if_bool() ? "true" : "false"; break;
  case Value::Kind::kInt: out += std::to_string(*v.if_int()); break;
  case Value::Kind::kDouble: {
    char buf[64];
    // std::to_chars writes the shortest text that reads back to the same double and adds no
    // terminator, hence the append up to res.ptr. A double 1.0 therefore prints as 1, like the
    // integer.
    auto res = std::to_chars(buf, buf + sizeof buf, *v.if_double());
    out.append(buf, res.ptr);
    break;
  }
  case Value::Kind::kString: out += '"' + *v.if_string() + '"'; break;
  case Value::Kind::kData: out += "<" + std::to_string(v.if_data()->size()) + " bytes>"; break;
  case Value::Kind::kDate: out += v.if_date()->iso8601(); break;
  case Value::Kind::kArray: {
    out += '[';
    bool first = true;
    for (const auto& e : *v.if_array()) {
      if (!first) out += ", ";
      first = false;
      append_description(e, out);
    }
    out += ']';
    break;
  }
  case Value::Kind::kDictionary: {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : *v.if_dictionary()) {
      if (!first) out += ", ";
      first = false;
      out += k + ": ";
      append_description(e, out);
    }
    out += '}';
    break;
  }
  case Value::Kind::kObject: {
    // A value can be of the object kind and still hold a null pointer.
    auto o = v.object();
    out += "<" + (o ? o->class_name() : std::string("null object")) + ">";
    break;
  }
  }
}

} // namespace

ObjectRef Value::object() const {
  if (auto p = std::get_if<ObjectRef>(&m_v)) return *p;
  return nullptr;
}

bool Value::to_bool(bool fallback) const {
  switch (kind()) {
  case Kind::kBool: return *if_bool();
  case Kind::kInt: return *if_int() != 0;
  case Kind::kDouble: return *if_double() != 0.0;
  case Kind::kString: {
    const std::string& s = *if_string();
    if (s == "YES" || s == "yes" || s == "true" || s == "TRUE") return true;
    double d = 0;
    // Unreadable text gives false, not the fallback: "Yes" is not among the accepted spellings and
    // has no number.
    return leading_number(s, d) && d != 0.0;
  }
  default: return fallback;
  }
}

int64_t Value::to_int(int64_t fallback) const {
  switch (kind()) {
  case Kind::kBool: return *if_bool() ? 1 : 0;
  case Kind::kInt: return *if_int();
  case Kind::kDouble: return clamp_to_int(*if_double());
  case Kind::kString: {
    const std::string& s = *if_string();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && s[i] == '+') ++i;
    int64_t n = 0;
    // Integers are parsed first so that large ones stay exact; 9007199254740993 would lose its
    // last digit as a double. "2.75" stops at the dot and gives 2.
    auto res = std::from_chars(s.data() + i, s.data() + s.size(), n);
    if (res.ec == std::errc()) return n;
    double d = 0;
    // Reached when the integer parse fails: ".5" becomes 0.5 and then 0, while
    // "99999999999999999999" overflows int64 and is clamped to its maximum.
    return leading_number(s, d) ? clamp_to_int(d) : 0;
  }
  default: return fallback;
  }
}

double Value::to_double(double fallback) const {
  switch (kind()) {
  case Kind::kBool: return *if_bool() ? 1.0 : 0.0;
  case Kind::kInt: return static_cast<double>(*if_int());
  case Kind::kDouble: return *if_double();
  case Kind::kString: {
    double d = 0;
    return leading_number(*if_string(), d) ? d : 0.0;
  }
  default: return fallback;
  }
}

std::string Value::to_string(std::string fallback) const {
  if (auto s = if_string()) return *s;
  return fallback;
}

const Value& Value::operator[](std::string_view key) const {
  if (auto d = if_dictionary()) {
    // The map's transparent comparator looks up the string_view without building a string. The
    // returned reference lasts only as long as the entry does.
    auto it = d->find(key);
    if (it != d->end()) return it->second;
  }
  return nil();
}

bool Value::operator==(const Value& other) const {
  if (m_v.index() != other.m_v.index()) return false;
  if (kind() == Kind::kObject) return object() == other.object();
  // Containers compare element by element through this same operator, so the kind rule holds at
  // every depth. A NaN is unequal even to itself.
  return m_v == other.m_v;
}

std::string Value::description() const {
  std::string out;
  append_description(*this, out);
  return out;
}

const Value& Value::nil() {
  static const Value v;
  return v;
}

} // namespace platform::foundation
