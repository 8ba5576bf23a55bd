#pragma once
// XML property lists: the format of the bundle's resources and of user
// defaults. Holds dictionaries, arrays, strings, integers (int64), reals,
// booleans, dates and data; nil and objects cannot be written.
//
// The reader takes what this writer and other writers of the format produce
// (prolog, document type, comments, CDATA, character references) and treats
// the text as hostile: nesting is capped at kMaxDepth, sizes by the caller's
// read limit, and every malformed input is an error, never a crash.

#include "platform/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class PropertyList {
public:
  static constexpr size_t kMaxDepth = 256;

  static std::optional<Value> parse(std::string_view xml, std::string* error = nullptr);
  // nullopt (and *error) when the tree holds nil or an object, or is too deep.
  static std::optional<std::string> serialize(const Value& root, std::string* error = nullptr);

  static std::optional<Value> read_file(const std::string& path, std::string* error = nullptr);
  // Atomic: the previous file stays whole when the write fails.
  static bool write_file(const std::string& path, const Value& root, std::string* error = nullptr);
};

} // namespace platform::foundation
