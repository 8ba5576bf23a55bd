#pragma once
// Fields of one line of a vmtestbed received log: "<ms>\t<ip:port>\t<service>\t...".

#include <string>
#include <string_view>

namespace VM {

// The client address of a received-log line (its second field); empty when
// the line has fewer than three fields.
inline std::string received_source(std::string_view line) {
  const size_t first = line.find('\t');
  const size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
  return second == std::string_view::npos ? std::string()
                                          : std::string(line.substr(first + 1, second - first - 1));
}

} // namespace VM
