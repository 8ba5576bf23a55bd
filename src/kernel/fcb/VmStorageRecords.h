#pragma once
// Records that piece storage shares with the task layer, the live chunk
// index and the local interfaces: live chunk records, the files of a task,
// compressed MP4 head records and the two MP4 answers posted to the message
// pump. Plain values.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"

// One live chunk as the live playlist reports it.
struct ChunkInfo {
  uint32_t chunk_idx = 0;
  uint32_t chunk_size = 0;       // bytes
  uint32_t chunk_start_utc = 0;  // seconds, UTC
  uint16_t chunk_duration = 0;   // seconds
  uint32_t from = 0;             // code of the reporting source (live chunk index)
  std::string text;              // address path on the media server; storage ignores it
};

// One file of a task as the application sees it.
struct CSubFileInfo {
  std::wstring name;
  int32_t progress = 0;  // per mille
  uint64_t length = 0;   // bytes
};

// One compressed MP4 head of a task's media: `length` bytes at `offset` in
// the task, gzip-compressed to `compressed_length` bytes. The same three
// numbers travel in the peers' head-info messages.
struct MP4HeadInfo {
  uint32_t compressed_length = 0;
  uint32_t length = 0;
  uint64_t offset = 0;
  friend bool operator==(const MP4HeadInfo&, const MP4HeadInfo&) = default;
};

namespace message {

// Answer of an MP4 information query (queue 1, message 538).
struct get_mp4_info {
  VM::peer hash;
  int32_t file_index = 0;
  int64_t download_time = 0;    // ms
  int64_t keyframe_offset = 0;  // bytes
  int64_t query_time = 0;       // ms
  bool flag = false;            // the download offset is at or past the last key frame
  int32_t request_tag = 0;
};

// Answer of a seek by play time (queue 1, message 539); keyframe_time -1:
// no key frame found.
struct get_mp4_download_pos {
  VM::peer hash;
  int32_t file_index = 0;
  int64_t time = 0;
  int32_t request_tag = 0;
  int64_t keyframe_time = 0;
};

} // namespace message

// Message ids of the two answers above on queue 1 of the message pump.
inline constexpr int32_t kMsgMp4Info = 538;
inline constexpr int32_t kMsgMp4DownloadPos = 539;
