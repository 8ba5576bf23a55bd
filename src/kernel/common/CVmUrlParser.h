#pragma once
// CVmUrlParser: splits an HTTP URL into host, port and path. Stateless and
// reentrant; split() is static so callers need no instance.

#include <cstddef>
#include <cstdint>
#include <string_view>

class CVmUrlParser {
public:
  // Splits `url` of the form [scheme "://"] host [":" port] "/" path ["?" query].
  //  - The scheme counts only when "://" comes before the first "/".
  //  - host: ASCII letters, digits, "." and "-"; it must not be empty.
  //  - port: 1 to 6 digits, value at most 65535; 80 when absent.
  //  - path: from the "/" after host and port up to the end or the first "?".
  // `host` and `path` are caller buffers of `host_capacity` and
  // `path_capacity` wide characters; each result is terminated and must fit
  // with its terminator. Returns 0, or -1 for a malformed URL (no path, bad
  // port, empty host) or a result that does not fit; nothing is written past
  // a capacity, and on -1 the outputs hold no meaningful value.
  static int split(std::wstring_view url, wchar_t* host, size_t host_capacity, uint16_t& port,
                   wchar_t* path, size_t path_capacity);
};
