#pragma once
// CVmDownloadChunkMgmt: the piece map (IPiece) of a live task's grid. Each
// live chunk being downloaded has a CVmBitArray over its 256 KiB pieces and
// a bitfield of the pieces already finished. Requests and answers address a
// chunk and a byte offset inside it; this class splits the offset into
// piece (offset >> kPieceShift) and offset in piece (offset & kPieceMask), hands the
// work to the chunk's piece map, reports whole chunks once every piece is
// finished, and writes the per-chunk bitfield records that go to live
// peers. Operations that only make sense on demand answer 0 or nothing.
//
// Ownership: the grid owns it. Threads: kernel thread-pool thread only.

#include <map>
#include <memory>
#include <string>

#include "kernel/Peer/CVmBitArray.h"
#include "kernel/Peer/IPiece.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/CVpBitField.h"

class CVmDownloadChunkMgmt : public IPiece {
public:
  // A chunk's record carries its piece count in one byte.
  static constexpr uint32_t kMaxChunkPieces = 255;

  // (node of a chunk request, peer): the chunk's piece map takes it back;
  // -1 when the chunk is not being downloaded.
  int32_t return_request(const CVmNode& node, IVmRequestPeer* peer) override;
  // (piece, passed its check, chunk) -> the chunk's answer; -1 for an
  // unknown chunk.
  int32_t notify_download_piece(uint32_t piece, bool success, int32_t chunk) override;
  int32_t count_in_range(uint32_t, uint32_t) override { return 0; }
  int32_t free_subpieces(uint32_t) override { return 0; }
  // 1 when the chunk's bitfield has the piece, else 0.
  int32_t is_chunk_piece_done(uint32_t piece, uint32_t chunk) override;
  // (peer, chunk, offset in chunk, shift, write result): the chunk's piece
  // map records the sub-piece as received; -1 for a chunk not being
  // downloaded. Without this a chunk's pieces never complete.
  int32_t subpiece_received(IVmRequestPeer* peer, uint32_t chunk, uint32_t offset, uint32_t shift,
                            int32_t outcome) override;
  int32_t subpiece_downloaded(uint32_t, uint32_t) override { return 0; }
  // (chunk, offset in chunk): true for a chunk not being downloaded.
  bool is_subpiece_done(uint32_t chunk, uint32_t offset) override;
  void clear() override {}
  // Appends the chunks whose every piece is finished and forgets them.
  void take_finished(std::vector<uint32_t>& out) override;
  CVmBitArray* chunk_pieces(uint32_t chunk) override;
  // Records the newly finished pieces of every chunk in its bitfield and
  // reports them by chunk (an existing key keeps its list).
  void take_finished_chunks(std::map<uint32_t, std::vector<uint32_t>>& out) override;
  // p.chunk names the chunk, p.piece the piece inside it. The number of
  // sub-pieces requested; -1 for a chunk not being downloaded, -2 when the
  // chunk's piece map refuses (no such piece), so callers can tell the two
  // apart.
  int32_t alloc_subpieces(IVmRequestPeer* peer, int32_t& piece_budget, int32_t& subpiece_budget,
                          req_parameter& p) override;
  CVpBitField* chunk_bitfield(uint32_t chunk) override;
  int32_t add_piece(uint32_t, uint64_t) override { return 0; }
  void remove_piece(uint32_t) override {}
  // (chunk, chunk size in bytes, ignored): starts downloading the chunk; a
  // chunk already present keeps its entries. 0, or -1 for a size of more
  // than kMaxChunkPieces pieces.
  int32_t insert_piece(uint32_t chunk, uint32_t size, bool) override;
  bool is_piece_untouched(uint32_t) override { return false; }
  bool is_piece_stale(uint32_t) override { return false; }
  PieceMap& pieces() override { return m_no_pieces; }

  // Appends one record per downloading chunk at or after win_start (with
  // `limit`, below win_start + win_len): u16 big-endian chunk - win_start,
  // u8 piece count, the piece bits (bit 0 = high bit of the first byte).
  void chunks_bitfield_info(std::string& out, uint32_t win_start, uint16_t win_len, bool limit);

  size_t chunk_count() const { return m_bits.size(); }

private:
  std::map<uint32_t, CVpBitField> m_bits;
  std::map<uint32_t, std::unique_ptr<CVmBitArray>> m_pieces;
  PieceMap m_no_pieces;
};
