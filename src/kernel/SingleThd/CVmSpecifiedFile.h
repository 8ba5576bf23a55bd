#pragma once
// CVmSpecifiedFileT assembles one small file in memory from 16 KB sub-pieces
// fetched from several peers: a small metadata file of a task (kept by the
// grid's specified-file manager) or the compressed copy of one MP4 head. The
// file is cut into 256 KB pieces like a task's media, with a piece map of its
// own, so that requests, returns and duplicates go through the same machinery
// as media data, and a bitfield of the pieces already finished.
//
// PieceMap is the grid's piece map type. Of it the buffer uses, with the
// peer, node and request-parameter types the caller passes through:
//   int  add_piece(uint32_t piece, uint64_t file_size)   // -1: already there
//   int  alloc_subpieces(peer, int& pieces, int& subpieces, param&)
//                                     // requests sent; lowers both budgets
//   bool is_subpiece_done(uint32_t piece, uint32_t offset)  // true: no request
//   int  subpiece_received(peer, uint32_t piece, uint32_t offset, int shift,
//                          int outcome)  // <0 refused, >0 piece complete
//   void remove_piece(uint32_t piece)
//   int  return_request(const node&, peer)
// The request parameter has the fields `piece` and `subpiece`.
//
// Sub-pieces come from peers, so every write is checked against the file's
// geometry before the piece map or the buffer is touched: a sub-piece must
// start on a 16 KB boundary inside the file and be exactly as long as that
// sub-piece. The file size is capped at kMaxSize; a larger file gets no
// storage and is never complete.
//
// Owned by its manager; used only on the kernel thread-pool thread.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/Peer/CVmBitArray.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/CVpBitField.h"

template <typename PieceMap> class CVmSpecifiedFileT {
public:
  // Larger than any metadata file or compressed MP4 head the service makes.
  static constexpr int32_t kMaxSize = 64 * 1024 * 1024;

  enum class Storage { kLater, kNow };

  // Received 0, not done; the storage (buffer, bitfield, piece map) is made
  // now or by a later allocate(). A negative size counts as 0.
  CVmSpecifiedFileT(int32_t id, int32_t size, Storage storage)
      : m_id(id), m_size(size < 0 ? 0 : size) {
    if (storage == Storage::kNow) allocate();
  }
  virtual ~CVmSpecifiedFileT() = default;
  CVmSpecifiedFileT(const CVmSpecifiedFileT&) = delete;
  CVmSpecifiedFileT& operator=(const CVmSpecifiedFileT&) = delete;

  // Makes the buffer of `size` bytes, one finished-bit per piece and an empty
  // piece map. 0, or -1 when the size is above kMaxSize: the buffer is then
  // done without storage and never complete. Nothing happens a second time.
  int32_t allocate() {
    if (m_piece_map || m_refused) return m_refused ? -1 : 0;
    if (m_size > kMaxSize) {
      m_refused = true;
      m_done = true;
      return -1;
    }
    m_data.assign(static_cast<size_t>(m_size), 0);
    m_pieces_done.init(piece_count());
    m_piece_map = std::make_unique<PieceMap>();
    return 0;
  }

  // Issues requests for the unfinished pieces, in order, to `peer` while
  // `count` (the caller's remaining number of requests, lowered by what was
  // sent) is above 0. The result of the last allocation; -1 when the buffer
  // is done or has no storage or no piece was tried.
  template <typename Peer, typename Context, typename Param>
  int32_t issue_requests(Peer&& peer, [[maybe_unused]] Context&& context, int32_t& count, Param& parameter) {
    if (m_done || !m_piece_map) return -1;
    int32_t result = -1;
    for (uint32_t p = 0; p < m_pieces_done.bit_total() && count > 0; ++p) {
      if (m_pieces_done.test(p)) continue;
      parameter.subpiece = -1; // any free sub-piece of the piece
      parameter.piece = p;
      m_piece_map->add_piece(p, static_cast<uint64_t>(m_size));
      int32_t pieces = kUnlimitedPieces;
      result = m_piece_map->alloc_subpieces(peer, pieces, count, parameter);
    }
    return result;
  }

  // Takes the sub-piece at `offset` of `piece` from `peer`. -1 when it is
  // refused (outside the file, wrong length, a duplicate or not requested;
  // nothing is copied), 2 when the buffer is done, 1 when it completed the
  // whole file, else 0. `shift` goes to the piece map with the delivery.
  template <typename Peer>
  int32_t write(Peer&& peer, const uint8_t* source, uint32_t piece, uint32_t offset, uint32_t length,
                int32_t shift) {
    if (m_done) return 2;
    if (!m_piece_map || source == nullptr || !fits(piece, offset, length)) return -1;
    if (m_piece_map->is_subpiece_done(piece, offset)) return -1;
    const int32_t answer = m_piece_map->subpiece_received(peer, piece, offset, shift, 0);
    if (answer < 0) return -1;
    std::memcpy(m_data.data() + static_cast<size_t>(piece) * kPieceSize + offset, source, length);
    m_received += length;
    if (answer == 0) return 0;
    m_piece_map->remove_piece(piece);
    m_pieces_done.Set(piece);
    return is_complete() ? 1 : 0;
  }

  // Every piece finished (also true for a buffer without storage, unless
  // its size was refused).
  bool is_complete() const { return m_piece_map ? m_pieces_done.all_set() : !m_refused; }

  // A request the peer gives back goes back to the piece map.
  template <typename Node, typename Peer> int32_t return_request(const Node& node, Peer&& peer) {
    return m_piece_map ? m_piece_map->return_request(node, std::forward<Peer>(peer)) : -1;
  }

  const uint8_t* data() const { return m_data.data(); }
  int32_t size() const { return m_size; }
  int32_t id() const { return m_id; }
  uint32_t received() const { return m_received; }
  uint32_t piece_count() const {
    return static_cast<uint32_t>((static_cast<uint64_t>(m_size) + kPieceSize - 1) / kPieceSize);
  }
  const CVpBitField& pieces_done() const { return m_pieces_done; }
  PieceMap* piece_map() { return m_piece_map.get(); }

  // A done buffer takes no data and issues no requests.
  void set_done(bool done) { m_done = done || m_refused; }
  bool is_done() const { return m_done; }
  // Lets every piece be fetched again; the data stays.
  void reset_pieces() { m_pieces_done.clear(); }

private:
  static constexpr int32_t kUnlimitedPieces = 0x7fffffff;

  // Length of a piece: the last one holds what is left of the file.
  uint32_t piece_length(uint32_t piece) const {
    const uint64_t start = static_cast<uint64_t>(piece) * kPieceSize;
    const uint64_t left = static_cast<uint64_t>(m_size) - start;
    return static_cast<uint32_t>(std::min<uint64_t>(left, kPieceSize));
  }

  bool fits(uint32_t piece, uint32_t offset, uint32_t length) const {
    if (piece >= m_pieces_done.bit_total() || offset % kSubPieceSize != 0) return false;
    const uint32_t in_piece = piece_length(piece);
    if (offset >= in_piece) return false;
    const uint32_t expected = in_piece - offset < kSubPieceSize ? in_piece - offset : kSubPieceSize;
    return length == expected;
  }

  uint32_t m_received = 0;
  bool m_done = false;
  bool m_refused = false;
  CVpBitField m_pieces_done;
  std::unique_ptr<PieceMap> m_piece_map;
  const int32_t m_id;
  const int32_t m_size;
  std::vector<uint8_t> m_data;
};

// The buffer the grid assembles small files in: the piece map is the one of
// the task's own media pieces.
using CVmSpecifiedFile = CVmSpecifiedFileT<CVmBitArray>;
