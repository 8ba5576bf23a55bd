#pragma once
// What a player reads from the kernel's local live playlist, for the tests
// that look at it from outside.

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace VM {

// The chunk numbers a local live playlist names in its "/live/<hash>?seq=N"
// URLs, in playlist order.
inline std::vector<uint32_t> listed_chunks(const std::string& playlist) {
  std::vector<uint32_t> out;
  const std::regex url("/live/[0-9A-Fa-f]{40}\\?seq=([0-9]+)");
  for (std::sregex_iterator it(playlist.begin(), playlist.end(), url), end; it != end; ++it)
    out.push_back(static_cast<uint32_t>(std::stoul((*it)[1])));
  return out;
}

} // namespace VM
