// Parses arbitrary bytes as a media server's live playlist. The first byte
// picks the parser: without a playlist path (absolute addresses only) or
// with one (relative addresses resolved). Every reported record must be
// complete, within a bounded run of the first, of a believable size, and carry
// a path that fits a request line; the count must match
// the list and stay within the cap. (The target duration and media sequence
// may change along the text and only judge the segments after them, so the
// final values are not checked against earlier records.) The date reader runs on the same bytes
// in both layouts.

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kernel/source/CVmLiveM3u8Parser.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool with_path = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  CVmLiveM3u8Parser parser = with_path ? CVmLiveM3u8Parser("/livestream/chan/x.m3u8") : CVmLiveM3u8Parser();
  std::vector<ChunkInfo> records(1);
  int16_t target = 123;
  int32_t sequence = 456;
  const int32_t result = parser.parse(text, records, target, sequence);
  if (text.empty()) {
    check(result == -1 && records.size() == 1 && target == 123 && sequence == 456);
  } else {
    check(result >= 0 && static_cast<size_t>(result) == records.size());
    check(records.size() <= CVmLiveM3u8Parser::kMaxChunks);
    check(target >= 0 && sequence >= 0);
    for (size_t i = 0; i < records.size(); ++i) {
      const ChunkInfo& r = records[i];
      check(r.chunk_idx != 0 && r.chunk_size != 0 && r.chunk_start_utc != 0);
      check(r.chunk_idx <= 0x7fffffffu && r.chunk_size <= CVmLiveM3u8Parser::kMaxChunkSize);
      const uint32_t first = records[0].chunk_idx;
      check((r.chunk_idx >= first ? r.chunk_idx - first : first - r.chunk_idx) < CVmLiveM3u8Parser::kMaxChunkSpread);
      check(!r.text.empty() && r.text.front() == '/');
      for (char c : r.text) check(static_cast<unsigned char>(c) > 0x20 && c != 0x7f);
    }
  }

  CVmLiveM3u8Parser::convert_date(text, CVmLiveM3u8Parser::DateForm::kCompact);
  CVmLiveM3u8Parser::convert_date(text, CVmLiveM3u8Parser::DateForm::kSeparated);
  return 0;
}
