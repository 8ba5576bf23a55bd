#pragma once
// Escaping of query values, the one rule every URL the application builds
// uses: letters, digits and "-", ".", "_", "~" stay; every other byte of the
// UTF-8 text becomes "%" and two upper-case hexadecimal digits (a space is
// "%20", never "+"). Stateless.

#include <optional>
#include <string>
#include <string_view>

std::string urlArgs_stringByEscapingForURLArgument(std::string_view text);

// "+" reads as a space, "%XX" as a byte; nullopt when an escape is malformed
// or the decoded bytes are not valid UTF-8.
std::optional<std::string> urlArgs_stringByUnescapingFromURLArgument(std::string_view text);

// Percent-unescaping only: "%XX" reads as a byte and every other character,
// "+" included, stays; nullopt when an escape is malformed or the decoded
// bytes are not valid UTF-8.
std::optional<std::string> urlArgs_stringByRemovingPercentEscapes(std::string_view text);
