#pragma once
// CVmLiveM3u8Parser turns a media server's live HLS playlist into live chunk
// records (ChunkInfo), one per segment, together with the playlist's target
// duration and media sequence.
//
// Besides the standard tags it reads the service's own "#EXT-VELMORIN-
// CHUNKSIZE" (segment size in bytes) and "#EXT-VELMORIN-CHUNKSEQ" (chunk
// number). A segment is reported only when its record is complete: chunk
// number, size and start time known, a path on the server, a chunk number not
// below the media sequence and a duration not above the target duration. So a
// standard playlist without the size tag yields no chunk. Records must also
// lie within a bounded run of the first one, with a believable size (see
// kMaxChunkSpread, kMaxChunkSize); their order is not judged.
//
// The text comes from the network: lines, records and numbers are bounded
// (see the k* limits), a number outside its field's range reads as 0 (which
// makes a record incomplete where it matters), and a path that could not be
// sent in a request line (control characters, spaces) drops its segment.
//
// A playlist of fragmented MP4 segments ("#EXT-X-MAP", or ".m4s" / ".mp4"
// segment files) is refused whole: the chunks of a live task are
// self-contained MPEG-TS segments, and a segment without its init section
// cannot be played. So is a playlist of byte-range segments
// ("#EXT-X-BYTERANGE"): a chunk is a whole segment file, and a part of a
// file fetched as if it were one would be served as the wrong bytes. So is
// a playlist whose segments all lack a chunk number or size (a standard
// packager's, without the service's tags): no record could ever come of it.
// refusal() then says why, and no record is reported.
//
// Made on the stack for one playlist; no lock, one thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/fcb/VmStorageRecords.h"

class CVmLiveM3u8Parser {
public:
  // Longest line looked at; a longer line is skipped, and when it is a
  // segment address line the segment it ends is dropped.
  static constexpr size_t kMaxLineLength = 4096;
  // Lines read at most; the rest of a longer text is ignored (with the two
  // caps below, a hostile playlist costs bounded time and memory).
  static constexpr size_t kMaxLines = 100000;
  // Records reported at most.
  static constexpr size_t kMaxChunks = 10000;
  // A segment larger than this is not believed (a few seconds of video are
  // a few megabytes); its record is dropped.
  static constexpr uint32_t kMaxChunkSize = 64u << 20;
  // A record whose chunk number lies this far or further from the first
  // record's is dropped: the chunk sets that take the numbers span them
  // (one bit each), so a hostile number would cost them megabytes. Chunk
  // numbers travel in requests as signed 32-bit numbers, so larger ones
  // read as 0.
  static constexpr uint32_t kMaxChunkSpread = kMaxChunks;

  // Layouts of the two date texts: "YYYYMMDDhhmmss" (taken from a segment's
  // file name) and "YYYY-MM-DDThh:mm:ss" (any one separator between fields;
  // anything after the seconds is ignored).
  enum class DateForm { kCompact = 1, kSeparated = 2 };

  // Only absolute "http" segment addresses are understood.
  CVmLiveM3u8Parser();
  // Also resolves relative segment addresses: "/x.ts" is a path of its own,
  // "x.ts" is taken relative to the folder of `playlist_path` (the path of
  // the playlist on the server, e.g. "/livestream/abc.m3u8"). Only tests and
  // the fuzz target make one: not reached.
  explicit CVmLiveM3u8Parser(std::string playlist_path);

  // Parses `text` into `out` (cleared first) and writes the target duration
  // and media sequence at the end. The number of records added, or -1 for an
  // empty text (then `out` and both out-values are untouched).
  int32_t parse(std::string_view text, std::vector<ChunkInfo>& out, int16_t& target_duration,
                int32_t& media_sequence);

  // True when the last parse saw "#EXT-X-ENDLIST" (the channel stopped).
  // Only tests ask: not reached.
  bool ended() const { return m_ended; }

  // Why the last parse refused the playlist whole; empty when it did not.
  const std::string& refusal() const { return m_refusal; }

  // UTC seconds of a date text written in local time of UTC+8 (whatever zone
  // the text names); 0 when a field is missing or out of range.
  static uint32_t convert_date(std::string_view text, DateForm form);

private:
  enum class Tag {
    kUnknown = 0,
    kExtinf = 2,
    kTargetDuration = 4,
    kMediaSequence = 5,
    kProgramDateTime = 7,
    kHttp = 17,
    kChunkSize = 18,
    kChunkSeq = 19,
    kByteRange = 20,
    kMap = 21,
  };

  void parse_line(std::string_view line, std::vector<ChunkInfo>& out);
  void finish_segment(std::string_view line, std::string path, std::vector<ChunkInfo>& out);
  void take_number_from_address(std::string_view line);
  bool record_complete() const;
  // Within kMaxChunkSpread of the first record reported, either way.
  bool record_in_span(const std::vector<ChunkInfo>& out) const;
  void refuse(std::string reason);

  std::string m_base_folder; // "" when relative addresses are not resolved
  int16_t m_target_duration = 0;
  int32_t m_media_sequence = 0;
  bool m_seq_from_tag = false;
  bool m_ended = false;
  ChunkInfo m_record;
  std::string m_refusal;
  // Segments of this parse that had no chunk number or no size.
  size_t m_untagged_segments = 0;
};
