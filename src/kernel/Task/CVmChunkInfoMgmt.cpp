/*
 * Keeps announced chunk records in a map ordered by sequence number, so the first entry is the
 * oldest and the last the newest, and turns a run of them into a short live playlist.
 * insert_chunks_info fills the map and both get_chunks_info forms copy records out in ascending
 * order. get_m3u8 passes what the second form picks to build_playlist, which reads no member and
 * takes only the web server's port from global_info(). In the queries -1 means an empty index or a
 * count below 1, while 0 means that no record matched.
 */
#include "kernel/Task/CVmChunkInfoMgmt.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kDumpLive = 26;
// The web server's first choice of port, used in addresses before it is bound.
constexpr uint16_t kDefaultWebServerPort = 8808;

// `fmt` refers to its values by position: %1% is the sequence number, %2% the size and %3% the
// source code. The text is built only when the dump channel is on, which keeps the query loops
// cheap otherwise.
void dump_record(const char* fmt, const ChunkInfo& c) {
  if (dump_enabled(kDumpLive))
    dump_write(kDumpLive, VM::format(fmt, c.chunk_idx, c.chunk_size, c.from));
}

} // namespace

// The parentheses matter: they choose the count-and-character constructor, while braces would make
// a two-character string.
CVmChunkInfoMgmt::CVmChunkInfoMgmt() : m_builder(40, 'A') {}

int32_t CVmChunkInfoMgmt::insert_chunks_info(std::vector<ChunkInfo>& chunks, uint32_t from) {
  for (auto& chunk : chunks) {
    // Stamped before emplace copies the chunk, so the stored record and the caller's element carry
    // the same source.
    chunk.from = from;
    // emplace leaves a record that is already there alone, so the first announcement of a number
    // wins, also when one batch holds the number twice.
    auto [it, inserted] = m_chunks.emplace(chunk.chunk_idx, chunk);
    if (inserted) {
      if (dump_enabled(kDumpLive))
        dump_write(kDumpLive, VM::format("|insert_chunks_info|idx=%1%|size=%2%|from=%3%|", chunk.chunk_idx,
                                         chunk.chunk_size, from));
    } else if (it->second.from != 1 && from == 1) {
      // This happens once per record: with `from` at 1 the condition above fails from then on, so
      // even a second announcement from source 1 leaves the address text as it is.
      it->second.from = 1;
      it->second.text = chunk.text;
    }
  }
  // Trimmed after the whole batch, lowest sequence numbers first: 9000 consecutive chunks from 1
  // lose 1 to 808. A chunk older than everything in a full index therefore leaves again in the
  // same call.
  while (m_chunks.size() > kMaxRecords)
    m_chunks.erase(m_chunks.begin());
  return 0;
}

int32_t CVmChunkInfoMgmt::get_chunk_info(uint32_t seq, ChunkInfo& out) const {
  auto it = m_chunks.find(seq);
  if (it == m_chunks.end())
    return -1;
  out = it->second;
  return 0;
}

uint32_t CVmChunkInfoMgmt::last_chunk_idx() const {
  // The map is ordered by chunk_idx, so its last entry has the highest number whatever order the
  // chunks arrived in.
  return m_chunks.empty() ? 0 : m_chunks.rbegin()->second.chunk_idx;
}

int32_t CVmChunkInfoMgmt::get_chunks_info(std::list<ChunkInfo>& out, uint32_t start, int32_t count) const {
  if (m_chunks.empty() || count < 1)
    return -1;
  if (dump_enabled(kDumpLive))
    dump_write(kDumpLive, VM::format("get_chunks_info|start_chunk_seq=%1%|len=%2%|", start, count));
  int32_t taken = 0;
  auto found = m_chunks.find(start);
  // An absent start still walks forward when newer chunks exist, so a gap in the sequence does not
  // throw the reader to the live end. 0 means "no start" unless a chunk 0 is really held.
  if (found != m_chunks.end() || (last_chunk_idx() >= start && start != 0)) {
    // With an absent start the walk begins at the oldest record and skips up to the first number
    // above it: holding 100 to 105, start 90 yields 100 first.
    for (auto it = found != m_chunks.end() ? found : m_chunks.begin(); it != m_chunks.end() && taken < count; ++it) {
      if (it->first < start)
        continue;
      out.push_back(it->second);
      dump_record("get_chunks_info_push_back|idx=%1%|size=%2%|from=%3%|", it->second);
      ++taken;
    }
    return taken;
  }
  // Walking backwards and inserting each record before the previous one restores ascending order:
  // 105 goes in, then 104 in front of it.
  auto front = out.begin();
  for (auto it = m_chunks.rbegin(); it != m_chunks.rend() && taken < count; ++it) {
    front = out.insert(front, it->second);
    dump_record("get_chunks_info_push_front|idx=%1%|size=%2%|from=%3%|", it->second);
    ++taken;
  }
  return taken;
}

int32_t CVmChunkInfoMgmt::get_chunks_info(const CVpSlidingBitField& bits, std::list<ChunkInfo>& out, uint32_t start,
                                          int32_t count, bool downloaded_only) const {
  if (m_chunks.empty() || count < 1)
    return -1;
  if (dump_enabled(kDumpLive))
    dump_write(kDumpLive,
               VM::format("get_chunks_info|start_chunk_seq=%1%|len=%2%|if_download=%3%|", start, count,
                          downloaded_only));
  // With `downloaded_only` false the bit field is not consulted, so an empty one will do.
  auto wanted = [&](uint32_t seq) { return !downloaded_only || bits.test(seq); };
  // Records go in ascending order after whatever the caller's list holds.
  std::list<ChunkInfo> picked;
  int32_t taken = 0;
  auto found = m_chunks.find(start);
  if (found != m_chunks.end() || (last_chunk_idx() >= start && start != 0)) {
    for (auto it = found != m_chunks.end() ? found : m_chunks.begin(); it != m_chunks.end() && taken < count; ++it) {
      if (it->first < start || !wanted(it->first))
        continue;
      picked.push_back(it->second);
      dump_record("get_chunks_info_push_back|idx=%1%|size=%2%|from=%3%|", it->second);
      ++taken;
    }
    // Unlike the plain query, a short forward walk is topped up here, whether or not
    // `downloaded_only` is set.
    if (taken < count) {
      // Only records below the anchor may be added, or those already picked would be listed twice.
      // With 100, 101, 103 and 105 downloaded, start 105 and count 3, the forward walk finds 105,
      // and the backward walk adds 103 and then 101.
      uint32_t anchor = picked.empty() ? last_chunk_idx() : picked.front().chunk_idx;
      for (auto it = m_chunks.rbegin(); it != m_chunks.rend() && taken < count; ++it) {
        if (it->first >= anchor || !wanted(it->first))
          continue;
        picked.push_front(it->second);
        ++taken;
      }
    }
  } else {
    for (auto it = m_chunks.rbegin(); it != m_chunks.rend() && taken < count; ++it) {
      dump_record("get_chunks_info_push_front|idx=%1%|size=%2%|from=%3%|", it->second);
      if (!wanted(it->first))
        continue;
      picked.push_front(it->second);
      ++taken;
    }
  }
  // `picked` is separate so that push_front cannot land ahead of the caller's own records; splice
  // then moves the nodes over without copying them.
  out.splice(out.end(), picked);
  return taken;
}

int32_t CVmChunkInfoMgmt::get_m3u8(const CVpSlidingBitField& bits, std::string& text, uint32_t& start, int32_t count,
                                   bool downloaded_only) const {
  if (count < 1)
    return -1;
  std::list<ChunkInfo> chunks;
  int32_t n = get_chunks_info(bits, chunks, start, count, downloaded_only);
  // Left before `text` and `start` are written, so the caller keeps its previous playlist and
  // position.
  if (n <= 0)
    return n;
  const ChunkInfo first = chunks.front();
  // The last chunk listed, not the one after it: a caller that passes `start` back gets this chunk
  // again as the first entry while it is still held.
  start = chunks.back().chunk_idx;
  int32_t entries = build_playlist(m_builder, text, chunks, first.chunk_duration, first.chunk_idx);
  if (dump_enabled(kDumpLive))
    for (const auto& c : chunks)
      dump_write(kDumpLive, VM::format("return m3u8 info|chunk_seq=%1%|", c.chunk_idx));
  return entries;
}

int32_t CVmChunkInfoMgmt::build_playlist(const std::string& hash_text, std::string& text,
                                         const std::list<ChunkInfo>& chunks, uint16_t target_duration,
                                         uint32_t media_sequence) {
  // The header lines are written even for an empty list. No #EXT-X-ENDLIST line follows the
  // entries, which in HLS tells the player that the playlist is live and has to be loaded again.
  text.clear();
  text += "#EXTM3U\n";
  text += "#EXT-X-TARGETDURATION:" + std::to_string(target_duration) + "\n";
  text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(media_sequence) + "\n";
  // The player reads the chunks from the kernel on this device: the
  // loopback address, whatever address the device has on its network. This
  // is a choice between two descriptions of the playlist: the chunk index's
  // own playlist and the kernel's live-source summary both name 127.0.0.1,
  // while the stand-alone live playlist writer names the device's LAN
  // address (0 giving 127.0.0.1); the player is on this device, so the
  // loopback address is kept. The port is kept in network order; 0 means
  // "not bound yet".
  const std::string host = "127.0.0.1";
  // 0 is the same in both byte orders, so the "not bound yet" test works after the conversion.
  uint16_t port = ntohs(global_info().web_server_port());
  if (port == 0)
    port = kDefaultWebServerPort;
  const std::string prefix = "http://" + host + ":" + std::to_string(port) + "/live/" + hash_text + "?seq=";
  for (const auto& c : chunks) {
    if (c.chunk_size == 0 || c.chunk_idx == 0)
      continue;
    text += "#EXTINF:" + std::to_string(c.chunk_duration == 0 ? 10 : c.chunk_duration) + ",\n";
    text += prefix + std::to_string(c.chunk_idx) + "\n";
  }
  // Counts the skipped records too, so the answer can exceed the number of #EXTINF entries.
  return static_cast<int32_t>(chunks.size());
}
