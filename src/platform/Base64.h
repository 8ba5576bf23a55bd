#pragma once
// Standard base64 (RFC 4648, with padding) for the data values of property
// lists and archives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class Base64 {
public:
  static std::string encode(const std::vector<std::uint8_t>& bytes);
  // Ignores ASCII white space; nullopt on any other character outside the
  // alphabet, on misplaced padding or on a truncated final group.
  static std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
};

} // namespace platform::foundation
