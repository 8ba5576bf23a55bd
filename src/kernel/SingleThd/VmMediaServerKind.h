#pragma once
// How a media server is spoken to. The locator names every media server by
// a URL whose scheme says it: "http" is a plain HTTP/1.1 server answering
// byte ranges of the film's data file; any other scheme ("tcp") is a server
// of the media-server dialect. The kind rides in the server's 20-byte id,
// which travels with the candidate from the locator to the peers pool and on
// to the peer: flag bit 13 (a bit no peer id uses) beside the media-server
// mark (flag bit 5). Ids of ordinary peers never carry it.

#include <cstdint>
#include <cstring>

#include "kernel/common/VmPeerId.h"

namespace media_server_kind {

constexpr uint32_t kHttpFlagBit = 13;
// The flags word starts at byte 14 of the id (little-endian).
constexpr size_t kFlagsOffset = 14;

// REQUIRES: id holds 20 bytes.
inline void mark_http(uint8_t* id) {
  uint32_t word = 0;
  std::memcpy(&word, id + kFlagsOffset, sizeof(word));
  word |= 1u << kHttpFlagBit;
  std::memcpy(id + kFlagsOffset, &word, sizeof(word));
}

// A media server the locator named by an "http" URL.
inline bool is_http(const peer_id_t& id) {
  return id.flag5() && ((id.flags() >> kHttpFlagBit) & 1u) != 0;
}

} // namespace media_server_kind
