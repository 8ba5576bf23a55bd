#pragma once
// CVmBitArray: the pieces of an on-demand task being downloaded (or of one
// live chunk), a map from piece index to its CVmBit. Every operation takes
// the map's lock for its lookup; the piece found is then used without it, so
// pieces are created, used and removed on the kernel network thread only.
// The one exception is notify_download_piece, which storage calls on its file
// thread: it sets the piece's result with the lock held throughout, and
// take_finished reads results under the same lock.

#include <mutex>

#include "kernel/Peer/CVmBit.h"
#include "kernel/Peer/IPiece.h"

class CVmBitArray : public IPiece {
public:
  CVmBitArray() = default;
  ~CVmBitArray() override;

  int32_t return_request(const CVmNode& node, IVmRequestPeer* peer) override;
  int32_t notify_download_piece(uint32_t piece, bool success, int32_t extra) override;
  int32_t count_in_range(uint32_t a, uint32_t b) override;
  int32_t free_subpieces(uint32_t piece) override;
  int32_t is_chunk_piece_done(uint32_t, uint32_t) override { return 0; }
  int32_t subpiece_received(IVmRequestPeer* peer, uint32_t piece, uint32_t offset, uint32_t shift,
                            int32_t outcome) override;
  int32_t subpiece_downloaded(uint32_t piece, uint32_t offset) override;
  bool is_subpiece_done(uint32_t piece, uint32_t offset) override;
  void clear() override;
  void take_finished(std::vector<uint32_t>& out) override;
  CVmBitArray* chunk_pieces(uint32_t) override { return nullptr; }
  void take_finished_chunks(std::map<uint32_t, std::vector<uint32_t>>&) override {}
  int32_t alloc_subpieces(IVmRequestPeer* peer, int32_t& piece_budget, int32_t& subpiece_budget,
                          req_parameter& p) override;
  CVpBitField* chunk_bitfield(uint32_t) override { return nullptr; }
  int32_t add_piece(uint32_t piece, uint64_t total) override;
  void remove_piece(uint32_t piece) override;
  int32_t insert_piece(uint32_t piece, uint32_t length, bool is_last) override;
  bool is_piece_untouched(uint32_t piece) override;
  bool is_piece_stale(uint32_t piece) override;
  PieceMap& pieces() override { return m_pieces; }

  // The piece, or null (for tests and the live chunk manager).
  CVmBit* find(uint32_t piece);

private:
  std::recursive_mutex m_mutex;
  PieceMap m_pieces; // guarded by m_mutex
};
