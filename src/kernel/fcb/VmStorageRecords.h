#pragma once
// Records that piece storage shares with the task layer, the live chunk
// index and the local interfaces: live chunk records and compressed MP4 head
// records. The files of a task (CSubFileInfo) and the two MP4 answers posted
// to the message pump (message::get_mp4_info, message::get_mp4_download_pos)
// are the local interfaces' records, included from there.

#include <cstdint>
#include <string>

#include "kernel/LocalIO/VmMessages.h"
#include "kernel/LocalIO/VmTaskRecords.h"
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


// One compressed MP4 head of a task's media: `length` bytes at `offset` in
// the task, gzip-compressed to `compressed_length` bytes. The same three
// numbers travel in the peers' head-info messages.
struct MP4HeadInfo {
  uint32_t compressed_length = 0;
  uint32_t length = 0;
  uint64_t offset = 0;
  friend bool operator==(const MP4HeadInfo&, const MP4HeadInfo&) = default;
};


// Message ids of the two answers above on queue 1 of the message pump.
inline constexpr int32_t kMsgMp4Info = 538;
inline constexpr int32_t kMsgMp4DownloadPos = 539;
