#pragma once
// IPiece: the pieces of a task being downloaded, as the strategies and peers
// see them. CVmBitArray implements it for on-demand tasks; the live chunk
// manager implements it over one CVmBitArray per chunk and answers the
// chunk-only operations, which CVmBitArray leaves empty.
// Results are 0 / non-negative on success, -1 when the piece is unknown.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kernel/Peer/req_parameter.h"

class CVmBit;
class CVmBitArray;
class CVmNode;
class CVpBitField;
class IVmRequestPeer;

class IPiece {
public:
  using PieceMap = std::map<uint32_t, std::unique_ptr<CVmBit>>;

  virtual ~IPiece() = default;

  // The peer will not complete the request node (piece w0, offset w1).
  virtual int32_t return_request(const CVmNode& node, IVmRequestPeer* peer) = 0;
  virtual int32_t notify_download_piece(uint32_t piece, bool success, int32_t extra) = 0;
  // Downloaded sub-pieces of the pieces in [a, b).
  virtual int32_t count_in_range(uint32_t a, uint32_t b) = 0;
  virtual int32_t free_subpieces(uint32_t piece) = 0;
  virtual int32_t is_chunk_piece_done(uint32_t piece, uint32_t chunk) = 0;
  virtual int32_t subpiece_received(IVmRequestPeer* peer, uint32_t piece, uint32_t offset, uint32_t shift,
                                    int32_t outcome) = 0;
  virtual int32_t subpiece_downloaded(uint32_t piece, uint32_t offset) = 0;
  virtual bool is_subpiece_done(uint32_t piece, uint32_t offset) = 0;
  virtual void clear() = 0;
  // Moves out the pieces that are complete and reported done.
  virtual void take_finished(std::vector<uint32_t>& out) = 0;
  virtual CVmBitArray* chunk_pieces(uint32_t chunk) = 0;
  virtual void take_finished_chunks(std::map<uint32_t, std::vector<uint32_t>>& out) = 0;
  virtual int32_t alloc_subpieces(IVmRequestPeer* peer, int32_t& piece_budget, int32_t& subpiece_budget,
                                  req_parameter& p) = 0;
  virtual CVpBitField* chunk_bitfield(uint32_t chunk) = 0;
  // Adds piece `piece` of a task of `total` bytes.
  virtual int32_t add_piece(uint32_t piece, uint64_t total) = 0;
  virtual void remove_piece(uint32_t piece) = 0;
  virtual int32_t insert_piece(uint32_t piece, uint32_t length, bool is_last) = 0;
  virtual bool is_piece_untouched(uint32_t piece) = 0;
  virtual bool is_piece_stale(uint32_t piece) = 0;
  virtual PieceMap& pieces() = 0;
};
