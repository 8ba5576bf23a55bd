#pragma once
// The 16-byte wire form of an MP4 head record (MP4HeadInfo of the task's
// storage): offset as big-endian 64-bit, then length and compressed length
// as big-endian 32-bit.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/fcb/VmStorageRecords.h"

namespace VM {

inline constexpr size_t kMp4HeadRecordBytes = 16;

// REQUIRES: out holds 16 bytes.
void put_mp4_head(uint8_t* out, const MP4HeadInfo& head);
MP4HeadInfo get_mp4_head(const uint8_t* in);
// The records of a heads-info payload: min(count, length / 16) of them.
std::vector<MP4HeadInfo> parse_mp4_heads(const uint8_t* data, size_t length, uint32_t count);
std::vector<uint8_t> pack_mp4_heads(const std::vector<MP4HeadInfo>& heads);

} // namespace VM
