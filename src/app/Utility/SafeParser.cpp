/*
 * Converts between JSON text and the platform's values by way of a JsonCpp tree. The parsing
 * methods meet in JSONObjectWithDataWithCatchException, which configures the reader and hands its
 * tree to to_value; writing runs through to_json and then the stream writer, and the data form
 * copies the string form. Nesting is bounded both ways by kMaxDepth: by the reader's stack limit
 * when parsing, by a counter when writing.
 */
#include "app/Utility/SafeParser.h"

#include <json/json.h>

#include <cmath>
#include <memory>

namespace {

// Recurses without a depth check of its own, relying on the reader's stack limit to have bounded
// the tree already.
pf::Value to_value(const Json::Value& json) {
  switch (json.type()) {
  case Json::nullValue: return pf::Value();
  case Json::booleanValue: return pf::Value(json.asBool());
  case Json::intValue: return pf::Value(static_cast<int64_t>(json.asInt64()));
  case Json::uintValue:
    // An unsigned number that fits int64 stays an integer; 18446744073709551615 does not fit and
    // becomes a double, rounded to 2^64.
    if (json.isInt64()) return pf::Value(static_cast<int64_t>(json.asInt64()));
    return pf::Value(json.asDouble());
  case Json::realValue: return pf::Value(json.asDouble());
  case Json::stringValue: return pf::Value(json.asString());
  case Json::arrayValue: {
    pf::Array array;
    array.reserve(json.size());
    for (const auto& item : json) array.push_back(to_value(item));
    return pf::Value(std::move(array));
  }
  case Json::objectValue: {
    pf::Dictionary dict;
    for (auto it = json.begin(); it != json.end(); ++it) dict[it.name()] = to_value(*it);
    return pf::Value(std::move(dict));
  }
  }
  return pf::Value();
}

// The root has depth 0, so a value at depth 256 is still written and one at 257 is refused. On
// false, `out` may hold a partly built tree that the caller has to drop.
bool to_json(const pf::Value& value, Json::Value& out, int depth) {
  if (depth > SafeParser::kMaxDepth) return false;
  using Kind = pf::Value::Kind;
  switch (value.kind()) {
  case Kind::kNil: out = Json::Value(Json::nullValue); return true;
  case Kind::kBool: out = *value.if_bool(); return true;
  case Kind::kInt: out = Json::Value(static_cast<Json::Int64>(*value.if_int())); return true;
  case Kind::kDouble:
    if (!std::isfinite(*value.if_double())) return false;
    out = *value.if_double();
    return true;
  case Kind::kString: out = *value.if_string(); return true;
  case Kind::kArray:
    out = Json::Value(Json::arrayValue);
    for (const auto& item : *value.if_array()) {
      Json::Value element;
      if (!to_json(item, element, depth + 1)) return false;
      out.append(std::move(element));
    }
    return true;
  case Kind::kDictionary:
    out = Json::Value(Json::objectValue);
    for (const auto& [key, item] : *value.if_dictionary()) {
      if (!to_json(item, out[key], depth + 1)) return false;
    }
    return true;
  default: return false;
  }
}

} // namespace

std::optional<pf::Value> SafeParser::JSONObjectWithDataWithCatchException(std::string_view bytes, std::string* error) {
  // Writes `error` on failure only; after a success it keeps whatever the caller had in it.
  auto fail = [error](std::string why) -> std::optional<pf::Value> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (bytes.size() > kMaxBytes) return fail("JSON text larger than the limit");
  try {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = false;
    // Lets a bare value such as 5 or "x" be the whole text, not just an array or object.
    builder["strictRoot"] = false;
    builder["failIfExtra"] = true;
    // A repeated key is accepted and the later value wins: {"a":1,"a":2} gives 2.
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    // JsonCpp throws when nesting passes this limit, and the catch below turns that into a failure
    // with its message.
    builder["stackLimit"] = kMaxDepth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string why;
    if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &why)) return fail(why);
    return to_value(root);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::optional<pf::Value> SafeParser::JSONObjectWithString(std::string_view text) {
  return JSONObjectWithDataWithCatchException(text, nullptr);
}

std::optional<pf::Value> SafeParser::JSONObjectWithData(const pf::Data& data) {
  return JSONObjectWithDataWithCatchException(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), nullptr);
}

std::optional<std::string> SafeParser::stringWithJSONObject(const pf::Value& object) {
  try {
    Json::Value json;
    if (!to_json(object, json, 0)) return std::nullopt;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<pf::Data> SafeParser::dataWithJSONObject(const pf::Value& object) {
  auto text = stringWithJSONObject(object);
  if (!text) return std::nullopt;
  return pf::Data(text->begin(), text->end());
}
