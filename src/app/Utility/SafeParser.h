#pragma once
// JSON that never throws: replies of the web API, the review status, the
// upgrade check and the switches arrive from outside and are parsed here
// into the platform's values. Objects become dictionaries, arrays arrays,
// strings strings, integers int64 (larger ones reals), reals reals, true and
// false booleans, null a nil value. Hostile input is refused with nullopt:
// text over kMaxBytes, nesting over kMaxDepth, malformed or truncated JSON,
// trailing garbage. The two bounds stop what a wrong or hostile server could
// send to end the application: a huge text parses into many times its size
// in memory, and deep nesting recurses until the stack overflows.
// Stateless; any thread.

#include "app/Utility/VmpFoundation.h"

#include <optional>
#include <string>
#include <string_view>

class SafeParser {
public:
  static constexpr size_t kMaxBytes = 32u << 20;
  static constexpr int kMaxDepth = 256;

  static std::optional<pf::Value> JSONObjectWithString(std::string_view text);
  static std::optional<pf::Value> JSONObjectWithData(const pf::Data& data);
  // As JSONObjectWithString; `error` (optional) receives the reason of a failure.
  static std::optional<pf::Value> JSONObjectWithDataWithCatchException(std::string_view bytes, std::string* error);

  // Pretty-printed JSON; nullopt when the tree holds something JSON cannot
  // (data, dates, application objects, non-finite reals) or is too deep.
  static std::optional<pf::Data> dataWithJSONObject(const pf::Value& object);
  static std::optional<std::string> stringWithJSONObject(const pf::Value& object);
};
