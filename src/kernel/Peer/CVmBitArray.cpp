/*
 * Maps each piece index to its CVmBit and forwards sub-piece work to the piece found there. A
 * piece enters through add_piece or insert_piece, has its sub-pieces requested and received, is
 * given a result by notify_download_piece, and leaves when take_finished finds it complete and
 * reported done. It can also leave through remove_piece, clear, or a return_request that leaves
 * nothing in it. A pointer from find must not be used after its map entry has gone.
 */
#include "kernel/Peer/CVmBitArray.h"

#include <algorithm>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/common/VmNet.h"

CVmBitArray::~CVmBitArray() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_pieces.clear();
}

CVmBit* CVmBitArray::find(uint32_t piece) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_pieces.find(piece);
  return it == m_pieces.end() ? nullptr : it->second.get();
}

int32_t CVmBitArray::return_request(const CVmNode& node, IVmRequestPeer* peer) {
  const uint32_t piece = node.w(0);
  CVmBit* bit = find(piece);
  if (bit == nullptr) return 0;
  bit->remove_requester(node.w(1), peer);
  // A piece with nothing asked for and nothing downloaded holds no progress, so it is dropped;
  // `bit` dangles from here on.
  if (bit->requested_count == 0 && bit->downloaded_count() == 0) remove_piece(piece);
  return 0;
}

int32_t CVmBitArray::notify_download_piece(uint32_t piece, bool success, int32_t) {
  // Storage reports from its file thread: the result is set under the lock
  // that take_finished reads it under, and the piece cannot be removed
  // meanwhile by the network thread.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // find locks the same mutex again, which works because it is recursive.
  CVmBit* bit = find(piece);
  if (bit == nullptr) return -1;
  bit->set_result(success ? CVmBit::kDone : CVmBit::kFailed);
  return 0;
}

int32_t CVmBitArray::count_in_range(uint32_t a, uint32_t b) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  int32_t n = 0;
  for (auto it = m_pieces.begin(); it != m_pieces.end() && it->first >= a && it->first < b; ++it)
    n += it->second->downloaded_count();
  return n;
}

int32_t CVmBitArray::free_subpieces(uint32_t piece) {
  CVmBit* bit = find(piece);
  return bit == nullptr ? -1 : bit->free_count;
}

int32_t CVmBitArray::subpiece_received(IVmRequestPeer* peer, uint32_t piece, uint32_t offset, uint32_t shift,
                                       int32_t outcome) {
  CVmBit* bit = find(piece);
  return bit == nullptr ? -1 : bit->subpiece_received(offset, peer, shift, outcome);
}

int32_t CVmBitArray::subpiece_downloaded(uint32_t piece, uint32_t offset) {
  CVmBit* bit = find(piece);
  return bit == nullptr ? -1 : bit->subpiece_downloaded(offset);
}

bool CVmBitArray::is_subpiece_done(uint32_t piece, uint32_t offset) {
  CVmBit* bit = find(piece);
  // An absent piece answers true, the same as a sub-piece already downloaded.
  return bit == nullptr || bit->is_subpiece_done(offset);
}

void CVmBitArray::clear() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_pieces.clear();
}

void CVmBitArray::take_finished(std::vector<uint32_t>& out) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (auto it = m_pieces.begin(); it != m_pieces.end();) {
    if (it->second->check_result() == 0) {
      out.push_back(it->first);
      it = m_pieces.erase(it);
    } else {
      ++it;
    }
  }
}

int32_t CVmBitArray::alloc_subpieces(IVmRequestPeer* peer, int32_t& piece_budget, int32_t& subpiece_budget,
                                     req_parameter& p) {
  CVmBit* bit = find(p.piece);
  if (bit == nullptr) return -1;
  // The budgets belong to the caller and carry over between calls: a grant of 2 from budgets of 3
  // pieces and 2 sub-pieces leaves 2 and 0. A call that grants nothing spends nothing.
  const int32_t got = bit->alloc_subpieces(peer, subpiece_budget, p);
  if (got > 0) {
    subpiece_budget -= got;
    piece_budget -= 1;
  }
  return got;
}

int32_t CVmBitArray::add_piece(uint32_t piece, uint64_t total) {
  // Widened before multiplying, as a 32-bit product would wrap at piece 16384. With a total of
  // 1000000, piece 3 begins at 786432 and gets 213568 bytes, and 1000000 / 262144 = 3 marks it as
  // last. A piece beginning at or past the end gets length 0.
  const uint64_t begin = uint64_t{piece} * kPieceSize;
  const uint64_t length = total > begin ? std::min<uint64_t>(total - begin, kPieceSize) : 0;
  return insert_piece(piece, static_cast<uint32_t>(length), total / kPieceSize == piece);
}

void CVmBitArray::remove_piece(uint32_t piece) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_pieces.erase(piece);
}

int32_t CVmBitArray::insert_piece(uint32_t piece, uint32_t length, bool is_last) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Refusing a known index keeps the sub-piece states already gathered for it.
  if (m_pieces.count(piece) != 0) return -1;
  auto bit = std::make_unique<CVmBit>();
  bit->init(static_cast<int32_t>(piece), is_last, length);
  m_pieces.emplace(piece, std::move(bit));
  return 0;
}

bool CVmBitArray::is_piece_untouched(uint32_t piece) {
  CVmBit* bit = find(piece);
  return bit != nullptr && bit->is_untouched();
}

bool CVmBitArray::is_piece_stale(uint32_t piece) {
  CVmBit* bit = find(piece);
  return bit != nullptr && bit->is_stale();
}
