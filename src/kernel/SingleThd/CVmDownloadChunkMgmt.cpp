/*
 * Splits requests and answers, which name a chunk and a byte offset, into piece and offset in
 * piece for the chunk's own piece map. Two maps share the chunk number as key: m_bits says which
 * pieces are finished, m_pieces tracks the sub-pieces; insert_piece fills both and take_finished
 * empties both. A piece's result goes to the piece map first. take_finished_chunks then copies
 * finished pieces into the bitfield, and take_finished reports chunks whose bitfield is full, so
 * it has to run after that copy to see them.
 */
#include "kernel/SingleThd/CVmDownloadChunkMgmt.h"

#include "kernel/Protocol/CVmNode.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kDownloadChunkMgmtLiveDump = 11;

// Asked before each VM::format in this code, so no text is built while the dump is off.
bool download_chunk_mgmt_dump_on() { return dump_enabled(kDownloadChunkMgmtLiveDump); }
void download_chunk_mgmt_dump(const std::string& text) {
  dump_write(kDownloadChunkMgmtLiveDump, text);
}

} // namespace

// The piece map wants a piece index in word 0 and an offset inside that piece in word 1, so a
// rewritten copy goes to it and the caller's node stays as it was. Offset 278528 becomes piece 1,
// offset 16384; word 2, the length, is passed unchanged.
int32_t CVmDownloadChunkMgmt::return_request(const CVmNode& node, IVmRequestPeer* peer) {
  const uint32_t chunk = node.w(0);
  CVmBitArray* pieces = chunk_pieces(chunk);
  if (pieces == nullptr) return -1;
  const uint32_t offset = node.w(1);
  CVmNode copy(node.type);
  copy.args() = node.args();
  copy.tag = node.tag;
  copy.extra = node.extra;
  copy.sent = node.sent;
  copy.stamp_ms = node.stamp_ms;
  copy.set_w(0, offset >> kPieceShift);
  copy.set_w(1, offset & kPieceMask);
  pieces->return_request(copy, peer);
  if (download_chunk_mgmt_dump_on())
    download_chunk_mgmt_dump(VM::format(
        "[download chunk mgmt]return request|chunk_idx=%1%|piece_idx=%2%|offset=%3%|len=%4%|",
        chunk, offset >> kPieceShift, offset & kPieceMask, node.w(2)));
  return 0;
}

// Only the chunk's piece map learns the result here. The bit in m_bits is set later, by
// take_finished_chunks, so is_chunk_piece_done does not change on return from this call.
int32_t CVmDownloadChunkMgmt::notify_download_piece(uint32_t piece, bool success, int32_t chunk) {
  CVmBitArray* pieces = chunk_pieces(static_cast<uint32_t>(chunk));
  if (pieces == nullptr) return -1;
  const int32_t r = pieces->notify_download_piece(piece, success, 0);
  if (r == 0 && download_chunk_mgmt_dump_on())
    download_chunk_mgmt_dump(VM::format(
        "[download chunk mgmt]notify download chunk piece|success=%1%|chunk_idx=%2%|piece_idx=%3%|",
        success ? 1 : 0, chunk, piece));
  return r;
}

int32_t CVmDownloadChunkMgmt::subpiece_received(IVmRequestPeer* peer, uint32_t chunk, uint32_t offset,
                                                uint32_t shift, int32_t outcome) {
  CVmBitArray* pieces = chunk_pieces(chunk);
  if (pieces == nullptr) return -1;
  return pieces->subpiece_received(peer, offset >> kPieceShift, offset & kPieceMask, shift, outcome);
}

// An unknown chunk answers 0 here, while is_subpiece_done answers true for one.
int32_t CVmDownloadChunkMgmt::is_chunk_piece_done(uint32_t piece, uint32_t chunk) {
  const CVpBitField* bits = chunk_bitfield(chunk);
  return bits != nullptr && bits->test(piece) ? 1 : 0;
}

bool CVmDownloadChunkMgmt::is_subpiece_done(uint32_t chunk, uint32_t offset) {
  CVmBitArray* pieces = chunk_pieces(chunk);
  if (pieces == nullptr || m_bits.count(chunk) == 0) return true;
  return pieces->is_subpiece_done(offset >> kPieceShift, offset & kPieceMask);
}

void CVmDownloadChunkMgmt::take_finished(std::vector<uint32_t>& out) {
  for (auto it = m_bits.begin(); it != m_bits.end();) {
    // Copied out because the map entry is erased before the number is used for the dump line.
    const uint32_t chunk = it->first;
    if (m_pieces.count(chunk) == 0 || it->second.set_count() < it->second.bit_total()) {
      ++it;
      continue;
    }
    out.push_back(chunk);
    m_pieces.erase(chunk);
    // erase returns the next entry, so the loop steps forward by hand only when a chunk stays.
    it = m_bits.erase(it);
    if (download_chunk_mgmt_dump_on())
      download_chunk_mgmt_dump(
          VM::format("[download chunk mgmt]chunk downloaded|chunk_idx=%1%|", chunk));
  }
}

// The pointer is borrowed. Inserting other chunks leaves it valid, but take_finished destroys the
// piece map once the chunk is complete.
CVmBitArray* CVmDownloadChunkMgmt::chunk_pieces(uint32_t chunk) {
  auto it = m_pieces.find(chunk);
  return it == m_pieces.end() ? nullptr : it->second.get();
}

CVpBitField* CVmDownloadChunkMgmt::chunk_bitfield(uint32_t chunk) {
  auto it = m_bits.find(chunk);
  return it == m_bits.end() ? nullptr : &it->second;
}

void CVmDownloadChunkMgmt::take_finished_chunks(std::map<uint32_t, std::vector<uint32_t>>& out) {
  for (auto& [chunk, pieces] : m_pieces) {
    CVpBitField* bits = chunk_bitfield(chunk);
    // Tested before the piece map is asked, so no finished pieces are collected that have no
    // bitfield to be recorded in.
    if (bits == nullptr) continue;
    std::vector<uint32_t> finished;
    pieces->take_finished(finished);
    if (finished.empty()) continue;
    for (uint32_t piece : finished) bits->Set(piece);
    out.emplace(chunk, std::move(finished));
  }
}

int32_t CVmDownloadChunkMgmt::alloc_subpieces(IVmRequestPeer* peer, int32_t& piece_budget, int32_t& subpiece_budget,
                                              req_parameter& p) {
  CVmBitArray* pieces = chunk_pieces(p.chunk);
  if (pieces == nullptr) return -1;
  const int32_t r = pieces->alloc_subpieces(peer, piece_budget, subpiece_budget, p);
  // -1 already means an unknown chunk here, so the piece map's refusal is moved to -2. Other
  // negative answers end up as 0 below.
  if (r == -1) return -2;
  if (r > 0 && download_chunk_mgmt_dump_on())
    download_chunk_mgmt_dump(
        VM::format("[download chunk mgmt]chunk piece has downloaded|chunk_idx=%1%|piece_idx=%2%|",
                   p.chunk, p.piece));
  return r > 0 ? r : 0;
}

int32_t CVmDownloadChunkMgmt::insert_piece(uint32_t chunk, uint32_t size, bool) {
  // Rounds up to whole pieces: 700000 is 2 full pieces and 175712 bytes, so 3. Adding the
  // remainder's piece after the shift keeps sizes near the 32-bit limit from overflowing.
  const uint32_t count = (size >> kPieceShift) + ((size & kPieceMask) != 0 ? 1 : 0);
  // A chunk of size 0 gets a bitfield of 0 bits: complete from the start, it
  // is reported downloaded by the next take_finished.
  if (count > kMaxChunkPieces) return -1;
  // For a chunk already present the new count is ignored, even when the size differs. A new piece
  // map starts without pieces; they are added through chunk_pieces before alloc_subpieces can
  // request them.
  m_bits.try_emplace(chunk, count);
  if (m_pieces.count(chunk) == 0) m_pieces.emplace(chunk, std::make_unique<CVmBitArray>());
  if (download_chunk_mgmt_dump_on())
    download_chunk_mgmt_dump(
        VM::format("[download chunk mgmt]insert download chunk info|chunk_idx=%1%|chunk_size=%2%|",
                   chunk, size));
  return 0;
}

void CVmDownloadChunkMgmt::chunks_bitfield_info(std::string& out, uint32_t win_start, uint16_t win_len, bool limit) {
  // Summed in 64 bits so that a window near the top of the chunk numbers does not wrap: 4294967290
  // + 12 stays above every 32-bit key.
  const uint64_t end = uint64_t{win_start} + win_len;
  for (auto it = m_bits.lower_bound(win_start); it != m_bits.end(); ++it) {
    if (limit && it->first >= end) break;
    // With limit set the distance is below win_len, so it fits the two bytes written for it.
    const uint32_t offset = it->first - win_start;
    const CVpBitField& bits = it->second;
    out.push_back(static_cast<char>((offset >> 8) & 0xFF));
    out.push_back(static_cast<char>(offset & 0xFF));
    out.push_back(static_cast<char>(bits.bit_total() & 0xFF));
    // Whole bytes, rounded up: 10 pieces take 2 bytes, 0 pieces take none. A reader gets the
    // length of this part from the count byte before it.
    const uint32_t bytes = (bits.bit_total() + 7) / 8;
    out.append(reinterpret_cast<const char*>(bits.data()), bytes);
    if (download_chunk_mgmt_dump_on())
      download_chunk_mgmt_dump(VM::format(
          "[download chunk mgmt]downloading chunk bitfield|idx=%1%|piece_count=%2%|bitsset=%3%|",
          it->first, bits.bit_total(), bits.set_count()));
  }
}
