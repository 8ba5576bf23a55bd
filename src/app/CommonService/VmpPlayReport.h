#pragma once
// The play record of an on-demand play, sent once when the play starts.

#include <cstdint>
#include <string>

class VmpPlayReport {
public:
  bool isLian = false; // started as the next or previous episode
  std::int32_t mediaType = 0;
  std::string infohash, mid, eid, vid;

  // Sends a play record: action "lian" for a continuous play, else "click".
  void report() const;
};
