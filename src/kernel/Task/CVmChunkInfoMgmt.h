#pragma once
// A live task's index of the chunks its sources announced, ordered by chunk
// sequence number, and the builder of the small HLS playlist the player
// reads: every chunk address points at the kernel's own web server
// ("http://<local address>:<port>/live/<hash>?seq=<n>").
//
// Records leave through erase_chunk and the kMaxRecords bound; a second announcement of a known
// chunk never changes its size, start time or duration, but an announcement
// from source 1 takes precedence for its source code and address text.
// Queries hand out copies. No lock: owned and used by one live task, whose
// callers are serialised by the task.

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "kernel/Task/CVpSlidingBitField.h"
#include "kernel/fcb/VmStorageRecords.h"

class CVmChunkInfoMgmt {
public:
  CVmChunkInfoMgmt();

  // The path element of the playlist's addresses: the task's hash as 40
  // upper-case hex digits (40 "A" until set).
  void set_hash_text(const std::string& text) { m_builder = text; }
  const std::string& hash_text() const { return m_builder; }

  // Records kept at most: well over the 40 minutes of chunks a task keeps
  // (a player that never frees a chunk, or a source announcing far-off
  // numbers, cannot grow the index without end).
  static constexpr size_t kMaxRecords = 8192;

  // Overwrites every record's `from` with the code, then inserts the new
  // chunks; past kMaxRecords the oldest records leave. 0.
  int32_t insert_chunks_info(std::vector<ChunkInfo>& chunks, uint32_t from);
  // 0 with a copy of the record, or -1 (record untouched).
  int32_t get_chunk_info(uint32_t seq, ChunkInfo& out) const;
  bool has_chunk(uint32_t seq) const { return m_chunks.count(seq) != 0; }
  void erase_chunk(uint32_t seq) { m_chunks.erase(seq); }
  // Sequence of the newest chunk; 0 when empty.
  uint32_t last_chunk_idx() const;
  size_t size() const { return m_chunks.size(); }

  // Up to `count` records from `start` on (start present, or older than the
  // newest and not 0); otherwise the newest `count` in ascending order.
  // Appends to `out`; the number appended, -1 when empty or count < 1.
  int32_t get_chunks_info(std::list<ChunkInfo>& out, uint32_t start, int32_t count) const;
  // The same over the downloaded chunks only when `downloaded_only`, topped
  // up from older chunks when the forward walk found too few.
  int32_t get_chunks_info(const CVpSlidingBitField& bits, std::list<ChunkInfo>& out, uint32_t start, int32_t count,
                          bool downloaded_only) const;
  // Writes the playlist of the chunks the downloaded form picks and moves
  // `start` to the last chunk listed. The number of chunks picked; the
  // query's answer when it is 0 or -1 (text and start untouched); -1 for
  // count < 1.
  int32_t get_m3u8(const CVpSlidingBitField& bits, std::string& text, uint32_t& start, int32_t count,
                   bool downloaded_only) const;

  // The local playlist of `chunks`: "#EXTM3U", target duration, media
  // sequence, then "#EXTINF:<d>," and the local address of each chunk whose
  // size and number are not 0 (duration 0 is written as 10). The address is
  // "http://127.0.0.1:<port>/live/<hash_text>?seq=<n>" on the web server's
  // bound port (8808 before it is bound). The number of records in
  // `chunks`, those that wrote nothing included.
  static int32_t build_playlist(const std::string& hash_text, std::string& text, const std::list<ChunkInfo>& chunks,
                                uint16_t target_duration, uint32_t media_sequence);

private:
  std::string m_builder;
  std::map<uint32_t, ChunkInfo> m_chunks;
};
