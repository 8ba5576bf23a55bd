#pragma once
// MD5 digests of texts. The digest covers the text only up to its first zero
// byte (the text is taken as a C string); reentrant.

#include <string>
#include <string_view>

// 32 lower-case hex digits.
std::string md5_hex(std::string_view text);
// The same digest as 16 raw bytes.
std::string md5_raw(std::string_view text);
