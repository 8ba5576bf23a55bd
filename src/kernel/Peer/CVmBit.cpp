/*
 * Tracks the download of one piece as a row of subpieces that are free, requested or downloaded.
 * After init, alloc_subpieces hands free work to peers, and arriving or withdrawn requests change
 * single subpieces. The piece's counters and complete flag are derived from those states, so a
 * change to a subpiece has to be followed by recount.
 */
#include "kernel/Peer/CVmBit.h"

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kDumpDispatch = 11;
}

CVmBit::CVmBit() : m_created_ms(now_ms()) {}

CVmBit::~CVmBit() {
  if (dump_enabled(kDumpDispatch)) {
    const int64_t now = now_ms();
    dump_write(kDumpDispatch, VM::format("download piece|piece_idx=%1%|costtime=%2%|begin=%3%|end=%4%|",
                                         m_piece_index, now - m_created_ms, m_created_ms, now));
  }
}

// A remainder becomes a shorter final subpiece only in the last piece. With length 3 *
// kSubPieceSize + 100 the last piece gets 4 subpieces, the final one 100 long; any other piece
// gets 3.
void CVmBit::init(int32_t piece_index, bool is_last, uint32_t length) {
  const uint32_t full = length / kSubPieceSize;
  const uint32_t rest = length % kSubPieceSize;
  m_subs.assign(full, CVmSubBit());
  if (is_last && rest != 0) {
    m_subs.emplace_back();
    m_subs.back().subpiece_len = static_cast<int32_t>(rest);
  }
  subpiece_count = static_cast<int32_t>(m_subs.size());
  free_count = subpiece_count;
  requested_count = 0;
  complete = 0;
  m_piece_index = piece_index;
}

const CVmSubBit* CVmBit::sub(uint32_t offset) const {
  const uint32_t i = offset >> kSubPieceShift;
  return i < m_subs.size() ? &m_subs[i] : nullptr;
}

CVmSubBit* CVmBit::sub(uint32_t offset) {
  const uint32_t i = offset >> kSubPieceShift;
  return i < m_subs.size() ? &m_subs[i] : nullptr;
}

// Counts from scratch rather than adjusting, so the totals cannot drift from the subpiece states.
void CVmBit::recount() {
  free_count = requested_count = 0;
  for (const CVmSubBit& s : m_subs) {
    if (s.status == CVmSubBit::kFree) ++free_count;
    if (s.status == CVmSubBit::kRequested) ++requested_count;
  }
  complete = (free_count == 0 && requested_count == 0) ? 1 : 0;
}

// Gives -1 for an offset past the end or a duplicate; otherwise the complete flag, so 1 tells the
// caller that no subpiece is left open.
int32_t CVmBit::subpiece_received(uint32_t offset, IVmRequestPeer* peer, uint32_t shift, int32_t outcome) {
  CVmSubBit* s = sub(offset);
  if (s == nullptr || s->status == CVmSubBit::kDownloaded) return -1;
  s->on_received(peer, shift, outcome);
  recount();
  return complete;
}

int32_t CVmBit::subpiece_downloaded(uint32_t offset) {
  CVmSubBit* s = sub(offset);
  if (s == nullptr || s->status == CVmSubBit::kDownloaded) return -1;
  s->set_downloaded();
  recount();
  return complete;
}

void CVmBit::remove_requester(uint32_t offset, IVmRequestPeer* peer) {
  if (complete == 1) return;
  CVmSubBit* s = sub(offset);
  if (s == nullptr) return;
  s->remove_requester(peer);
  recount();
}

void CVmBit::reset_all() {
  for (CVmSubBit& s : m_subs) s.reset();
  complete = 0;
  requested_count = 0;
  free_count = subpiece_count;
}

bool CVmBit::is_subpiece_done(uint32_t offset) const {
  const CVmSubBit* s = sub(offset);
  return s != nullptr && s->status == CVmSubBit::kDownloaded;
}

int32_t CVmBit::alloc_subpieces(IVmRequestPeer* peer, int32_t n, req_parameter& p) {
  // A set subpiece asks for just that one, and n is not consulted.
  if (p.subpiece != -1) {
    if (p.subpiece < 0 || p.subpiece >= subpiece_count) return 0;
    const int32_t got = m_subs[static_cast<size_t>(p.subpiece)].alloc(peer, p) > 0 ? 1 : 0;
    if (got > 0) recount();
    return got;
  }
  int32_t from = 0;
  // With piece index 7, a start_piece of 9 yields nothing, 7 scans from start_subpiece, and 5 or 0
  // scans from the beginning.
  if (p.start_piece != 0 && p.start_piece >= static_cast<uint32_t>(m_piece_index)) {
    if (static_cast<uint32_t>(m_piece_index) < p.start_piece) return 0;
    from = static_cast<int32_t>(p.start_subpiece);
  }
  int32_t got = 0;
  for (int32_t i = from; i < subpiece_count && got < n; ++i) {
    p.subpiece = i;
    if (m_subs[static_cast<size_t>(i)].alloc(peer, p) > 0) ++got;
  }
  // Back to -1, or the next call with the same p would take the single-subpiece branch above.
  p.subpiece = -1;
  if (got > 0) recount();
  return got;
}

int32_t CVmBit::check_result() {
  // A failed check discards all subpieces, which also clears complete, so this call returns -1 and
  // the piece can be allocated again.
  if (m_result == kFailed) reset_all();
  return (complete == 1 && m_result == kDone) ? 0 : -1;
}

// Age counts from construction, not from the last progress.
bool CVmBit::is_stale() const { return now_ms() - m_created_ms > kStaleMs; }
