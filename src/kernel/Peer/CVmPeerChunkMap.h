#pragma once
// CVmPeerChunkMap: a client peer's picture of which live chunks the remote
// holds. Whole chunks are bits of a sliding bitfield over absolute chunk
// numbers; a chunk the remote is still filling is a bitfield of its pieces,
// kept until the chunk is complete. The remote's live bitfield loads the
// picture; its live have, do-not-have and window update change it. After
// any have or load a chunk is either a whole-chunk bit or a partial entry,
// never both.
//
// A member of the peer; kernel thread-pool thread only.

#include <cstddef>
#include <cstdint>
#include <map>

#include "kernel/Task/CVpSlidingBitField.h"
#include "kernel/fcb/CVpBitField.h"

class CVmNode;

class CVmPeerChunkMap {
public:
  // Partial chunks kept at most: haves for ever new chunk numbers from a
  // remote must not grow the map without end.
  static constexpr size_t kMaxPartialChunks = 1024;

  // From a live bitfield message (type 193): w0 the window start, w1.lo the
  // window length, the payload the chunk bits followed by partial-chunk
  // records. 0.
  int32_t load_live_bitfield(const CVmNode& node);
  // The same from its parts. A payload shorter than the window's bits
  // leaves the missing bits clear; a truncated record ends the walk.
  int32_t load_live_bitfield(uint32_t start, uint16_t length, const uint8_t* bytes, size_t size);
  // The remote finished `piece` of a chunk of `piece_count` pieces; a new
  // partial chunk beyond kMaxPartialChunks is not recorded. 0.
  int32_t on_live_have(uint32_t chunk, uint32_t piece_count, uint32_t piece);
  // The remote dropped the chunk. 0.
  int32_t on_live_donothave(uint32_t chunk, uint32_t piece);
  // The remote's window now starts at `start`. 0.
  int32_t advance(uint32_t start);

  // The pieces of a partial chunk, or null.
  CVpBitField* find(uint32_t chunk);
  bool has_chunk(uint32_t chunk) const { return m_chunks.test(chunk); }
  bool has_chunk_piece(uint32_t chunk, uint32_t piece) const;

  const CVpSlidingBitField& chunks() const { return m_chunks; }
  size_t partial_count() const { return m_partial.size(); }

private:
  CVpSlidingBitField m_chunks;
  std::map<uint32_t, CVpBitField> m_partial;
};
