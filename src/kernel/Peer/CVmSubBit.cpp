/*
 * Tracks who has been asked for one sub-piece and drives its status between free, requested and
 * downloaded. A request is sent through the peer first and recorded only once the peer takes it;
 * the piece and offset stored then are reused to cancel it. Delivery and reset both end in
 * cancel_all, which may call back into this object, so the order of status changes around it
 * matters.
 */
#include "kernel/Peer/CVmSubBit.h"

#include <utility>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/IVmRequestPeer.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kDumpPeers = 2;
constexpr int kLogGrabbed = 712;
constexpr int32_t kTypeRequest = 6;
constexpr int32_t kTypeAbsRequest = 236;
constexpr int32_t kModeAbsolute = 3;

bool absolute_peer(const IVmRequestPeer* peer) { return peer->is_super_node() || peer->is_hm_peer(); }
} // namespace

// The peer plays no part in the answer. With max_requesters 2, min_age_ms 3000 and an allocation
// at 10000, a second request is possible from 13001; it restarts the age, and a third is refused
// because two peers already hold the sub-piece.
bool CVmSubBit::can_request(const IVmRequestPeer* /*peer*/, const req_parameter& p) const {
  if (status == kDownloaded) return false;
  if (status == kFree) return true;
  return p.allow_duplicate && static_cast<int64_t>(m_requesters.size()) < p.max_requesters && first_req_ms != 0 &&
         now_ms() - first_req_ms > p.min_age_ms;
}

int32_t CVmSubBit::alloc(IVmRequestPeer* peer, const req_parameter& p) {
  if (peer == nullptr || !can_request(peer, p)) return -1;
  const uint32_t index = static_cast<uint32_t>(p.subpiece);
  uint32_t new_piece;
  uint32_t new_offset;
  if (peer->is_live()) {
    new_piece = p.chunk;
    // A live request is addressed by chunk, so the piece index moves into the offset.
    new_offset = index * kSubPieceSize + p.piece * static_cast<uint32_t>(kPieceSize);
  } else {
    new_piece = p.piece;
    new_offset = p.base_offset + index * kSubPieceSize;
  }
  CVmNode node;
  if (absolute_peer(peer) && p.mode == kModeAbsolute) {
    node.type = kTypeAbsRequest;
    node.set_w(0, p.abs_piece);
    // The absolute form folds piece and offset into one byte offset and carries neither tag nor
    // extra.
    node.set_w(1, new_offset + new_piece * static_cast<uint32_t>(kPieceSize));
    node.set_w(2, static_cast<uint32_t>(subpiece_len));
  } else {
    node.type = kTypeRequest;
    // The shift goes into the outgoing node alone; the stored piece stays unshifted, which is why
    // cancel_all takes a shift to add again.
    node.set_w(0, new_piece + p.piece_shift);
    node.set_w(1, new_offset);
    node.set_w(2, static_cast<uint32_t>(subpiece_len));
    node.tag = p.tag;
    node.extra = static_cast<uint32_t>(p.extra);
  }
  const int32_t sent = peer->send_node(std::move(node));
  // Returning before any member is written keeps a refused request from leaving a trace.
  if (sent < 0) return sent;

  piece = new_piece;
  offset = new_offset;
  const int64_t now = now_ms();
  // Logged before the new peer and time are stored, so the entry shows the earlier holders and the
  // previous request time.
  if (!m_requesters.empty()) {
    if (dump_enabled(kDumpPeers))
      dump_write(
          kDumpPeers,
          VM::format("|[grab subpiece for playing]|idx=%1%|ofs=%2%|status_=%3%|peer_size=%4%|"
                     "cur=%5%|first_req_time=%6%|peer=%7%|",
                     piece, offset, status, m_requesters.size(), now, first_req_ms,
                     reinterpret_cast<uintptr_t>(peer)));
    if (log_enabled(kLogGrabbed))
      log_write(kLogGrabbed, VM::format("%1%|%2%|%3%|%4%|%5%|%6%", piece, offset, status,
                                        m_requesters.size(), now, first_req_ms));
  }
  first_req_ms = now;
  status = kRequested;
  m_requesters.insert(peer);
  if (dump_enabled(kDumpPeers))
    dump_write(kDumpPeers, VM::format("|[alloc_subpiece]|idx=%1%|ofs=%2%|status_=%3%|peer_size=%4%|cur=%5%"
                                      "|first_req_time=%6%|peer=%7%|sub_piece_len_=%8%|",
                                      piece, offset, status, m_requesters.size(), now, first_req_ms,
                                      reinterpret_cast<uintptr_t>(peer), subpiece_len));
  return 1;
}

// Unlike remove_requester, this leaves the status untouched.
void CVmSubBit::erase_requester(IVmRequestPeer* peer) {
  if (peer == nullptr)
    m_requesters.clear();
  else
    m_requesters.erase(peer);
}

void CVmSubBit::remove_requester(IVmRequestPeer* peer) {
  m_requesters.erase(peer);
  if (status != kDownloaded) status = m_requesters.empty() ? kFree : kRequested;
}

void CVmSubBit::on_received(IVmRequestPeer* peer, uint32_t shift, int32_t outcome) {
  // The delivering peer is taken out first so that cancel_all does not cancel the request it has
  // just answered.
  m_requesters.erase(peer);
  if (outcome < 0) {
    status = kFree;
    return;
  }
  // Has to precede cancel_all: a requester that hands its request back during the cancel reaches
  // remove_requester, which would set the status to free if it were not yet downloaded.
  status = kDownloaded;
  cancel_all(kEventDelivered, shift);
}

void CVmSubBit::set_downloaded() {
  status = kDownloaded;
  cancel_all(kEventDelivered, 0);
}

void CVmSubBit::reset() {
  cancel_all(kEventReset, 0);
  // Drops requesters added by callbacks during the cancel; the status is set last so that it
  // overrides whatever those callbacks left.
  m_requesters.clear();
  status = kFree;
}

void CVmSubBit::cancel_all(int32_t event, uint32_t shift) {
  // A requester's cancel may come back into this sub-piece (returning its
  // request): work on a detached copy of the set.
  std::set<IVmRequestPeer*> requesters;
  requesters.swap(m_requesters);
  for (IVmRequestPeer* peer : requesters) {
    if (shift == 0)
      peer->cancel_request(kTypeRequest, piece, offset, static_cast<uint32_t>(subpiece_len), event);
    else if (absolute_peer(peer))
      peer->cancel_request(kTypeAbsRequest, piece,
                           offset + piece * static_cast<uint32_t>(kPieceSize),
                           static_cast<uint32_t>(subpiece_len), event);
    else
      peer->cancel_request(kTypeRequest, piece + shift, offset, static_cast<uint32_t>(subpiece_len), event);
  }
}
