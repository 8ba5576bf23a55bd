/*
 * Keeps the picture of a remote's live chunks current by moving chunks between two stores:
 * whole-chunk bits in m_chunks and piece bitfields in m_partial. A bitfield message replaces all
 * whole-chunk bits but only adds or overwrites partial entries. A have fills a partial entry until
 * it can become a bit, and a do-not-have clears both stores. Queries try the whole bit first, then
 * the pieces. Lengths and offsets come from the remote, so the loader checks them before reading.
 */
#include "kernel/Peer/CVmPeerChunkMap.h"

#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kPeerChunkMapPeerDump = 2;

bool dump_on() { return dump_enabled(kPeerChunkMapPeerDump); }
void peer_chunk_map_dump(const std::string& text) { dump_write(kPeerChunkMapPeerDump, text); }

// n bits from `bytes` (size bytes available); missing bytes read as clear.
CVpBitField load_bits(const uint8_t* bytes, size_t size, uint32_t n) {
  const size_t need = (size_t{n} + 7) / 8;
  CVpBitField bits;
  if (size >= need) {
    bits.load(bytes, n);
  } else {
    // The bitfield loads a full `need` bytes, so a short input is copied into a zeroed buffer
    // first. One byte for 24 bits gives eight real bits and sixteen clear ones.
    std::vector<uint8_t> padded(need, 0);
    if (size > 0) std::copy(bytes, bytes + size, padded.begin());
    bits.load(padded.data(), n);
  }
  return bits;
}

} // namespace

int32_t CVmPeerChunkMap::load_live_bitfield(const CVmNode& node) {
  const std::vector<uint8_t>& payload = node.payload();
  return load_live_bitfield(node.w(0), node.w_lo(1), payload.data(), payload.size());
}

int32_t CVmPeerChunkMap::load_live_bitfield(uint32_t s, uint16_t n, const uint8_t* p, size_t m) {
  CVpBitField first = m == 0 ? CVpBitField(n) : load_bits(p, m, n);
  CVpSlidingBitField window;
  window.set_base(s);
  window.load_first(m == 0 ? nullptr : first.data(), n);
  m_chunks = window;
  if (dump_on()) {
    for (uint32_t i = 0; i < n; ++i)
      if (first.test(i))
        peer_chunk_map_dump(
            VM::format("[peer]recv bitfield|is set|idx=%1%|start=%2%|len=%3%|", s + i, s, n));
  }
  uint32_t records = 0;
  if (m > 0) {
    size_t at = (size_t{n} + 7) / 8;
    while (at + 3 <= m) {
      // Each record is a two-byte offset, high byte first, a piece count and the piece bits. With
      // s = 1000, the bytes 01 2C 0A 80 40 name chunk 1300 with 10 pieces in two bytes.
      const uint32_t offset = (uint32_t{p[at]} << 8) | p[at + 1];
      const uint32_t count = p[at + 2];
      const size_t bytes = (size_t{count} + 7) / 8;
      if (at + 3 + bytes > m) break; // truncated record
      const uint32_t chunk = s + offset;
      // A full map still takes new pieces for a chunk it knows; the first unknown chunk ends the
      // walk.
      if (m_partial.count(chunk) == 0 && m_partial.size() >= kMaxPartialChunks) break;
      CVpBitField pieces = load_bits(p + at + 3, bytes, count);
      const uint32_t set = pieces.set_count();
      m_partial[chunk] = std::move(pieces);
      ++records;
      if (dump_on())
        peer_chunk_map_dump(VM::format(
            "[peer chunk mgmt]downloading chunk info|idx=%1%|piece_count=%2%|bitsset=%3%|", chunk,
            count, set));
      at += 3 + bytes;
    }
  }
  if (dump_on())
    peer_chunk_map_dump(VM::format("[peer chunk mgmt]update peer bitfield and downloading chunks "
                                   "info|slide_win_start=%1%|len=%2%|"
                                   "bitsets=%3%|bitslen=%4%|downloading_chunk=%5%|",
                                   s, n, m_chunks.set_count(), m_chunks.total_bits(), records));
  return 0;
}

int32_t CVmPeerChunkMap::on_live_have(uint32_t chunk, uint32_t c, uint32_t piece) {
  if (m_chunks.test(chunk)) return 0;
  auto it = m_partial.find(chunk);
  if (it != m_partial.end()) {
    it->second.Set(piece);
    if (it->second.all_set()) {
      m_chunks.grow_and_set(chunk);
      m_partial.erase(it);
    }
    if (dump_on())
      peer_chunk_map_dump(VM::format("[peer chunk mgmt]set chunk info when recv "
                                     "lhave|chunk_idx=%1%|piece_count=%2%|piece_idx=%3%|",
                                     chunk, c, piece));
    return 0;
  }
  // The first have fixes the number of pieces; for a known chunk the count in later haves is only
  // logged.
  CVpBitField pieces(c);
  pieces.Set(piece);
  if (pieces.all_set())
    m_chunks.grow_and_set(chunk);
  else if (m_partial.size() < kMaxPartialChunks)
    m_partial.emplace(chunk, std::move(pieces));
  if (dump_on())
    peer_chunk_map_dump(VM::format(
        "[peer chunk mgmt]set chunk info when recv lhave first time|chunk_idx=%1%|piece_count=%2%|"
        "piece_idx=%3%|",
        chunk, c, piece));
  return 0;
}

int32_t CVmPeerChunkMap::on_live_donothave(uint32_t chunk, uint32_t piece) {
  m_chunks.grow_and_unset(chunk);
  m_partial.erase(chunk);
  if (dump_on())
    peer_chunk_map_dump(VM::format(
        "[peer chunk mgmt]unset chunk info when recv donot have|chunk_idx=%1%|piece_idx=%2%|",
        chunk, piece));
  return 0;
}

int32_t CVmPeerChunkMap::advance(uint32_t start) {
  m_chunks.slide_to(start);
  // lower_bound keeps the entry at `start` itself and drops those below it.
  m_partial.erase(m_partial.begin(), m_partial.lower_bound(start));
  return 0;
}

CVpBitField* CVmPeerChunkMap::find(uint32_t chunk) {
  // The pointer leads into the map and dies with the entry: on a completing have, a do-not-have or
  // an advance.
  auto it = m_partial.find(chunk);
  return it == m_partial.end() ? nullptr : &it->second;
}

bool CVmPeerChunkMap::has_chunk_piece(uint32_t chunk, uint32_t piece) const {
  if (has_chunk(chunk)) return true;
  auto it = m_partial.find(chunk);
  return it != m_partial.end() && it->second.test(piece);
}
