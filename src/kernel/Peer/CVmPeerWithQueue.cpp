#include "kernel/Peer/CVmPeerWithQueue.h"

#include <algorithm>

#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "kernel/common/VmClock.h"
#include "kernel/common/VmFormat.h"

namespace {

constexpr int32_t kFirstRequestEvent = 3;
constexpr int32_t kMediaPiece = 4;
constexpr int32_t kTrafficTcp = 1;
constexpr int32_t kTrafficUdpt = 2;

} // namespace

int32_t CVmPeerWithQueue::free_request_slots() { return interval_elapsed() ? m_req.free_slots() : 0; }

int32_t CVmPeerWithQueue::send_mp4_heads(const std::vector<MP4HeadInfo>&) { return -1; }

void CVmPeerWithQueue::send_now(const CVmNode& node) { send_pkt(velmorin::fill_io_pkt(node)); }

int32_t CVmPeerWithQueue::process_req_queue() {
  if (m_req.timed_out()) return handle_bit_time_out();

  if (m_task != nullptr && remote_unchoked_us()) {
    const int32_t slots = std::min(free_request_slots(), kRequestsPerPass);
    if (slots > 0) {
      m_task->allocate_requests(*this, slots, link_type() == CVmPerHandlePkt::kLinkUdpt ? m_minipiece_interval : 0);
    }
  }

  for (auto it = m_send_queue.begin(); it != m_send_queue.end();) {
    if (it->type != peer_msg::kRequest && it->type != peer_msg::kMp4Request) {
      send_now(*it);
      if (peer_dump_on()) peer_dump(VM::format("[peer]send msg|peer=%1%|cmd=%2%|", to_text(), it->type));
      it = m_send_queue.erase(it);
      continue;
    }
    if (it->sent == CVmPeerReqMgmt::kNotSent && m_req.has_room()) {
      m_req.send_req(*it);
      m_req.add_sent(1);
      if (m_task != nullptr) m_task->record_milestone(kFirstRequestEvent);
      send_now(*it);
    }
    ++it;
  }
  m_paid_this_pass = false;
  return 0;
}

int32_t CVmPeerWithQueue::process_resp_queue() {
  for (auto it = m_resp_queue.begin(); it != m_resp_queue.end(); ++it) {
    if (it->type != peer_msg::kRequest || m_task == nullptr) continue;
    const uint32_t index = it->w(0);
    const uint32_t offset = it->w(1);
    const uint32_t length = it->w(2);
    std::vector<uint8_t> buffer(length);
    if (m_task->read_subpiece(buffer.data(), index, offset, length, kMediaPiece, 0) != 0) {
      if (peer_dump_on()) {
        peer_dump(VM::format("[peer]read_piece_fail|peer=%1%|idx=%2%|ofs=%3%|rq=%4%", to_text(), index, offset,
                             m_resp_queue.size()));
      }
      continue;
    }
    m_upload_meter.add_bytes(length, link_type() > CVmPerHandlePkt::kLinkTcp ? kTrafficUdpt : kTrafficTcp);
    CVmNode piece(peer_msg::kPiece);
    piece.set_w(peer_msg::kIndexWord, index);
    piece.set_w(peer_msg::kOffsetWord, offset);
    piece.set_payload(std::move(buffer));
    queue_message(std::move(piece));
    m_resp_queue.erase(it);
    add_resp_counter(-1);
    break;
  }
  return 0;
}

int32_t CVmPeerWithQueue::process_chunkinfo_queue() { return 0; }

int32_t CVmPeerWithQueue::rcv_request(uint32_t index, uint32_t offset, uint32_t length, int32_t type) {
  if (!has_flag(kWeUnchoked) && !is_live()) return 0;
  if (m_resp_queue.size() > kMaxResponseQueue) return 0;
  // A remote may not make us allocate more than one sub-piece per request.
  if (length == 0 || length > kMaxSubpieceBytes) return 0;
  CVmNode request(type);
  request.set_w(peer_msg::kIndexWord, index);
  request.set_w(peer_msg::kOffsetWord, offset);
  request.set_w(peer_msg::kLengthWord, length);
  request.stamp_ms = static_cast<int32_t>(now_ms());
  m_resp_queue.push_back(std::move(request));
  add_resp_counter(1);
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]rcv_request|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|head_idx=0|base_piece_idx=0|",
                         index, offset, to_text(), upload_rate(), m_resp_queue.size()));
  }
  return 0;
}

int32_t CVmPeerWithQueue::rcv_subpiece(CVmNode& node) {
  const int64_t now = now_ms();
  const uint32_t index = node.w(peer_msg::kIndexWord);
  const uint32_t offset = node.w(peer_msg::kOffsetWord);
  const auto length = static_cast<uint32_t>(node.payload().size());
  m_minipiece_interval = node.win_units;
  int32_t written = 0;
  if (m_task != nullptr) written = m_task->write_subpiece(*this, node.payload_data(), index, offset, length);
  m_download_meter.add_bytes(length, link_type() == CVmPerHandlePkt::kLinkUdpt ? kTrafficUdpt : kTrafficTcp);
  if (m_address.attempts < 3) ++m_address.attempts;

  for (auto it = m_send_queue.begin(); it != m_send_queue.end(); ++it) {
    if (it->type != peer_msg::kRequest || it->w(0) != index || it->w(1) != offset || it->w(2) != length) continue;
    const int32_t send_time = it->stamp_ms;
    if (it->sent >= 1 && it->sent <= 3) m_downloading_piece = static_cast<int32_t>(index);
    m_req.on_received();
    const auto rtt = static_cast<uint64_t>(static_cast<int32_t>(now) - send_time);
    m_req.add_rtt(rtt);
    if (is_super_node() || is_hm_peer()) {
      m_stat.rtt += static_cast<int32_t>(rtt);
      ++m_stat.rtt_count;
    }
    if (!is_fast_peer() && m_task != nullptr) m_task->offer_fast_peer(*this);
    if (peer_dump_on()) {
      peer_dump(VM::format("subpiece_rcv_time|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|send_time=%6%|"
                           "last_subpiece_time=%7%|time_out=%8%|write_rtn=%9%|",
                           index, offset, to_text(), download_rate(), get_req(), send_time, rtt,
                           m_req.get_time_out(), written));
    }
    m_send_queue.erase(it);
    add_req_counter(-1);
    return 0;
  }
  return 0;
}
