/*
 * Converts MP4 head records between their structure and a fixed big-endian layout, one at a time
 * or as an array packed without gaps.
 */
#include "kernel/Protocol/VmMp4HeadRecord.h"

#include <algorithm>

#include "kernel/Protocol/VmWireBytes.h"

namespace VM {

void put_mp4_head(uint8_t* out, const MP4HeadInfo& head) {
  wire::put_be64(out, head.offset);
  wire::put_be32(out + 8, head.length);
  wire::put_be32(out + 12, head.compressed_length);
}

MP4HeadInfo get_mp4_head(const uint8_t* in) {
  MP4HeadInfo head;
  head.offset = wire::get_be64(in);
  head.length = wire::get_be32(in + 8);
  head.compressed_length = wire::get_be32(in + 12);
  return head;
}

std::vector<MP4HeadInfo> parse_mp4_heads(const uint8_t* data, size_t length, uint32_t count) {
  std::vector<MP4HeadInfo> heads;
  if (data == nullptr) return heads;
  // The announced count is capped by the whole records present: 40 bytes with count 5 give 40 / 16
  // = 2, and the last 8 bytes are ignored. Capping before reserve() also keeps a huge count from
  // driving the allocation.
  const size_t n = std::min<size_t>(count, length / kMp4HeadRecordBytes);
  heads.reserve(n);
  for (size_t i = 0; i < n; ++i) heads.push_back(get_mp4_head(data + i * kMp4HeadRecordBytes));
  return heads;
}

std::vector<uint8_t> pack_mp4_heads(const std::vector<MP4HeadInfo>& heads) {
  std::vector<uint8_t> out(heads.size() * kMp4HeadRecordBytes);
  for (size_t i = 0; i < heads.size(); ++i) put_mp4_head(out.data() + i * kMp4HeadRecordBytes, heads[i]);
  return out;
}

} // namespace VM
