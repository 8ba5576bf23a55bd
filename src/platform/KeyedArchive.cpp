/*
 * Turns a Value tree into JSON text and back through two recursive functions, encode and decode,
 * which mirror each other and count depth alike. Archiving builds the whole JSON tree before
 * wrapping it in the format and version header; unarchiving parses, checks that header and only
 * then decodes the root. Objects write their own fields, but reading them needs a factory from a
 * process-wide registry, so register_class must have run for a class before its archives are read.
 * An error found deep in the tree travels up as text and ends the whole operation without a
 * partial result.
 */
#include "platform/KeyedArchive.h"

#include "platform/AtomicFile.h"
#include "platform/Base64.h"

#include <json/json.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace platform::foundation {
namespace {

// The mutex guards the map for both registration and the lookup in decode.
struct Registry {
  std::mutex mutex;
  std::map<std::string, KeyedArchive::Factory> factories;
};

Registry& registry() {
  // Made on first use, so classes can be registered during static initialization, and never
  // destroyed, so it stays usable while other statics are torn down at exit.
  static auto* r = new Registry();
  return *r;
}

// Plain to_chars writes the shortest text that parses back to the same double, regardless of
// locale: 0.1 gives "0.1" and 1.0 gives "1". NaN and infinities get fixed words that parse_double
// matches; a NaN's sign and payload are not kept.
std::string double_text(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  // Ample room: the longest shortest form has 24 characters, as in "-2.2250738585072014e-308", so
  // the result code needs no test.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

std::optional<double> parse_double(const std::string& s) {
  if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (s == "inf") return std::numeric_limits<double>::infinity();
  if (s == "-inf") return -std::numeric_limits<double>::infinity();
  double d = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), d);
  // The whole text must be consumed, so "1.5x" is refused instead of being read as 1.5.
  if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return d;
}

Json::Value tagged(const char* tag, Json::Value inner) {
  Json::Value node(Json::objectValue);
  node[tag] = std::move(inner);
  return node;
}

// On failure `out` may be unset or incomplete, so callers must drop it and use `error`. The root
// has depth 0 and depth 256 is still accepted, which allows 256 arrays nested around a scalar.
bool encode(const Value& v, size_t depth, Json::Value& out, std::string& error) {
  if (depth > KeyedArchive::kMaxDepth) {
    error = "nesting deeper than " + std::to_string(KeyedArchive::kMaxDepth) + " (a cycle of objects?)";
    return false;
  }
  switch (v.kind()) {
  case Value::Kind::kNil: out = Json::Value(Json::nullValue); return true;
  case Value::Kind::kBool: out = Json::Value(*v.if_bool()); return true;
  case Value::Kind::kInt: out = Json::Value(static_cast<Json::Int64>(*v.if_int())); return true;
  // Without the tag, 1.0 would be written as the text 1 and read back as an integer.
  case Value::Kind::kDouble: out = tagged("real", double_text(*v.if_double())); return true;
  case Value::Kind::kString: out = Json::Value(*v.if_string()); return true;
  case Value::Kind::kData: out = tagged("data", Base64::encode(*v.if_data())); return true;
  case Value::Kind::kDate: out = tagged("date", double_text(v.if_date()->seconds_since_1970)); return true;
  case Value::Kind::kArray: {
    out = Json::Value(Json::arrayValue);
    for (const auto& e : *v.if_array()) {
      Json::Value node;
      if (!encode(e, depth + 1, node, error)) return false;
      out.append(std::move(node));
    }
    return true;
  }
  case Value::Kind::kDictionary: {
    // Dictionaries need their own tag because an untagged {"real": "1"} would read back as the
    // number 1; here it becomes {"dict": {"real": "1"}}.
    Json::Value dict(Json::objectValue);
    for (const auto& [k, e] : *v.if_dictionary()) {
      Json::Value node;
      if (!encode(e, depth + 1, node, error)) return false;
      dict[k] = std::move(node);
    }
    out = tagged("dict", std::move(dict));
    return true;
  }
  case Value::Kind::kObject: {
    auto object = v.object();
    // An object value holding no object is written as null and therefore reads back as nil.
    if (!object) {
      out = Json::Value(Json::nullValue);
      return true;
    }
    // The object only fills a Dictionary; its values go through this same function, so objects may
    // nest. An object reachable by two paths is written twice and comes back as two instances.
    Dictionary fields;
    if (!object->encode(fields)) {
      error = "class " + object->class_name() + " is not archivable";
      return false;
    }
    Json::Value encoded_fields(Json::objectValue);
    for (const auto& [k, e] : fields) {
      Json::Value node;
      if (!encode(e, depth + 1, node, error)) return false;
      encoded_fields[k] = std::move(node);
    }
    Json::Value body(Json::objectValue);
    body["class"] = object->class_name();
    body["fields"] = std::move(encoded_fields);
    out = tagged("object", std::move(body));
    return true;
  }
  }
  return false;
}

// Declared ahead because decode and decode_members call each other.
std::optional<Value> decode(const Json::Value& node, size_t depth, std::string& error);

// Takes the depth of the tagged node and decodes members one level below it, so the tag's own JSON
// object is not counted, just as in encode.
std::optional<Dictionary> decode_members(const Json::Value& object, size_t depth, std::string& error) {
  if (!object.isObject()) {
    error = "expected a JSON object of members";
    return std::nullopt;
  }
  Dictionary out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    auto v = decode(*it, depth + 1, error);
    if (!v) return std::nullopt;
    out.insert_or_assign(it.name(), std::move(*v));
  }
  return out;
}

std::optional<Value> decode(const Json::Value& node, size_t depth, std::string& error) {
  if (depth > KeyedArchive::kMaxDepth) {
    error = "nesting deeper than " + std::to_string(KeyedArchive::kMaxDepth);
    return std::nullopt;
  }
  switch (node.type()) {
  case Json::nullValue: return Value();
  case Json::booleanValue: return Value(node.asBool());
  case Json::intValue: return Value(static_cast<int64_t>(node.asInt64()));
  case Json::uintValue:
    // Values above the int64 maximum are refused, since 9223372036854775808 would otherwise wrap
    // to a negative number.
    if (node.asUInt64() > static_cast<Json::UInt64>(std::numeric_limits<int64_t>::max())) {
      error = "integer out of range";
      return std::nullopt;
    }
    return Value(static_cast<int64_t>(node.asUInt64()));
  // encode writes doubles as tagged text, so a bare 1.5 cannot come from it and is refused.
  case Json::realValue: error = "untagged real number"; return std::nullopt;
  case Json::stringValue: return Value(node.asString());
  case Json::arrayValue: {
    Array out;
    out.reserve(node.size());
    for (const auto& e : node) {
      auto v = decode(e, depth + 1, error);
      if (!v) return std::nullopt;
      out.push_back(std::move(*v));
    }
    return Value(std::move(out));
  }
  case Json::objectValue: break;
  }
  // Only JSON objects get this far. The size test also guards front() below against an empty
  // object.
  if (node.size() != 1) {
    error = "a tagged node must have exactly one member";
    return std::nullopt;
  }
  const std::string tag = node.getMemberNames().front();
  const Json::Value& inner = node[tag];
  if (tag == "real" || tag == "date") {
    // The inner value must be text: {"real": 1} is an error, not 1.0.
    auto d = inner.isString() ? parse_double(inner.asString()) : std::nullopt;
    if (!d) {
      error = "bad " + tag + " text";
      return std::nullopt;
    }
    return tag == "real" ? Value(*d) : Value(Date{*d});
  }
  if (tag == "data") {
    auto bytes = inner.isString() ? Base64::decode(inner.asString()) : std::nullopt;
    if (!bytes) {
      error = "bad base64 data";
      return std::nullopt;
    }
    return Value(std::move(*bytes));
  }
  if (tag == "dict") {
    auto d = decode_members(inner, depth, error);
    if (!d) return std::nullopt;
    return Value(std::move(*d));
  }
  if (tag == "object") {
    // `inner` is const, so looking up a missing "class" yields null without adding a member, and
    // the string test then fails.
    if (!inner.isObject() || !inner["class"].isString()) {
      error = "object without a class name";
      return std::nullopt;
    }
    const std::string class_name = inner["class"].asString();
    // The factory is copied under the lock and called after its release. The mutex is not
    // recursive, so a factory that registers classes would otherwise deadlock.
    KeyedArchive::Factory factory;
    {
      auto& r = registry();
      std::lock_guard lock(r.mutex);
      auto it = r.factories.find(class_name);
      if (it != r.factories.end()) factory = it->second;
    }
    if (!factory) {
      error = "unknown class " + class_name;
      return std::nullopt;
    }
    // An absent "fields" member counts as empty, while one that is not a JSON object is an error.
    // Fields are decoded before the factory runs, so nested objects are complete when the outer
    // one receives them.
    auto fields = decode_members(inner.isMember("fields") ? inner["fields"] : Json::Value(Json::objectValue), depth,
                                 error);
    if (!fields) return std::nullopt;
    std::shared_ptr<Object> object;
    // The factory and Object::decode are supplied from outside; a std::exception from either
    // becomes an ordinary error here.
    try {
      object = factory();
      if (!object) {
        error = "the factory of " + class_name + " made nothing";
        return std::nullopt;
      }
      object->decode(*fields);
    } catch (const std::exception& e) {
      error = "decoding " + class_name + " failed: " + e.what();
      return std::nullopt;
    }
    return Value(std::move(object));
  }
  error = "unknown tag \"" + tag + "\"";
  return std::nullopt;
}

} // namespace

// Archiving does not consult the registry, so a class that was never registered can be written but
// fails on reading.
void KeyedArchive::register_class(const std::string& class_name, Factory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.factories.insert_or_assign(class_name, std::move(factory));
}

std::optional<Data> KeyedArchive::archive(const Value& root, std::string* error) {
  std::string why;
  Json::Value encoded;
  if (!encode(root, 0, encoded, why)) {
    if (error) *error = why;
    return std::nullopt;
  }
  Json::Value doc(Json::objectValue);
  doc["format"] = kFormat;
  doc["version"] = kVersion;
  doc["root"] = std::move(encoded);
  Json::StreamWriterBuilder builder;
  // An empty indentation puts the document on one line.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::string text = Json::writeString(builder, doc);
  return Data(text.begin(), text.end());
}

std::optional<Value> KeyedArchive::unarchive(std::string_view bytes, std::string* error) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["strictRoot"] = true;
  builder["allowSpecialFloats"] = false;
  // Without this a repeated key would silently override the earlier one.
  builder["rejectDupKeys"] = true;
  // Text after the closing brace makes the parse fail.
  builder["failIfExtra"] = true;
  builder["stackLimit"] = static_cast<int>(kMaxDepth * 2 + 16);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value doc;
  std::string why;
  bool parsed = false;
  try {
    parsed = reader->parse(bytes.data(), bytes.data() + bytes.size(), &doc, &why);
  } catch (const Json::Exception& e) {
    // The reader throws, rather than failing, for nesting past its stack limit.
    why = e.what();
  }
  if (!parsed) {
    if (error) *error = "not a keyed archive: " + why;
    return std::nullopt;
  }
  // The object test comes first because looking up a name in an array or scalar is an error in the
  // JSON library.
  if (!doc.isObject() || !doc["format"].isString() || doc["format"].asString() != kFormat) {
    if (error) *error = "not a keyed archive";
    return std::nullopt;
  }
  if (!doc["version"].isInt() || doc["version"].asInt() < 1 || doc["version"].asInt() > kVersion) {
    if (error) *error = "unsupported keyed archive version";
    return std::nullopt;
  }
  // Must come before doc["root"]: on a non-const value that lookup would insert a null, and a
  // missing root would pass as nil.
  if (!doc.isMember("root")) {
    if (error) *error = "keyed archive without a root";
    return std::nullopt;
  }
  auto v = decode(doc["root"], 0, why);
  if (!v && error) *error = why;
  return v;
}

bool KeyedArchive::archive_to_file(const std::string& path, const Value& root, std::string* error) {
  // Encoding finishes before the file is touched, so a tree that cannot be archived leaves an
  // existing file alone.
  auto data = archive(root, error);
  if (!data) return false;
  return AtomicFile::write(path, std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), error);
}

std::optional<Value> KeyedArchive::unarchive_file(const std::string& path, std::string* error) {
  auto bytes = AtomicFile::read(path, error);
  if (!bytes) return std::nullopt;
  return unarchive(std::string_view(*bytes), error);
}

} // namespace platform::foundation
