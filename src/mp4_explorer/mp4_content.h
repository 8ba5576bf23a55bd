#pragma once
// mp4_content_t: one parsed MP4 file: its box tree, links to the top-level
// moov and ftyp, and where the media data (mdat payload) lies. Filled once by
// parse_file on one thread, then shared read-only (the cache and its users
// hold shared pointers); only the last-use time changes afterwards.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mp4_explorer/Box.h"
#include "mp4_explorer/byte_buffer.h"

class i_file_querier;
class moov_box;
class ftyp_box;

struct mp4_content_t {
  // One sample of a track, as mp4_build_sample_table expands it.
  struct _sample_info_t {
    uint64_t duration = 0; // milliseconds
    uint64_t size = 0;     // bytes
    uint64_t start = 0;    // decode time in milliseconds
    uint64_t offset = 0;   // file offset of the first byte
    uint32_t track_id = 0;
  };

  i_file_querier* querier = nullptr; // not owned; current when parsed
  byte_buffer window;                // read but not yet parsed; cursor = position
  uint64_t next_offset = 0;          // file offset of the next byte to read
  uint64_t position = 0;             // file offset of the window cursor
  uint64_t file_size = 0;
  std::string name1;
  std::string name2;
  std::vector<std::unique_ptr<Box>> top_boxes;
  uint64_t media_offset = 0; // first byte of the mdat payload; 0 before an mdat
  uint64_t media_size = 0;
  moov_box* moov = nullptr;
  ftyp_box* ftyp = nullptr;
  std::atomic<int64_t> last_use{0}; // seconds since the epoch
  // Why parse_file refused the file, in words; empty after a success.
  std::string error;

  // The cache key of a file: name1 followed directly by name2.
  std::string key() const { return name1 + name2; }
};
