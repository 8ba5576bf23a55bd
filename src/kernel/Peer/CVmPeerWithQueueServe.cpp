// CVmPeerWithQueue: taking and serving the remote's requests.

#include "kernel/Peer/CVmPeerWithQueue.h"

#include <algorithm>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "kernel/udpt/CVpSubpieceBuffers.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int32_t kPeerWithQueueServeTrafficTcp = 1;
constexpr int32_t kPeerWithQueueServeTrafficUdpt = 2;
// Without upload tokens the first pieces of a video are still served.
constexpr uint32_t kFreePieces = 12;

constexpr int kRequestLog = 3;
constexpr int kServeLog = 4;
constexpr int kHeadRequestLog = 86;


int request_life() {
  static const int s_value = config_get_int(config_item::kRequestTimeout);
  return s_value;
}
// Sub-pieces served per work step (setting peer_serves_per_step, 1 to 256;
// 1, the default, serves some 33 sub-pieces a second at the pool's 30 ms
// pass). Read at every step that has requests to serve.
int32_t serves_per_step() {
  const long long v = VM::setting_int("peer_serves_per_step", 1);
  return v >= 1 && v <= 256 ? static_cast<int32_t>(v) : 1;
}

size_t queue_cap() {
  static const int s_value = config_get_int(config_item::kConmaxRespCount);
  return s_value < 0 ? 0 : static_cast<size_t>(s_value);
}

// The arrival time plus the life, compared with now on the 32-bit clock.
bool life_over(const CVmNode& node, int64_t now) {
  const int64_t arrival = node.stamp_ms;
  return arrival + int64_t{static_cast<int32_t>(node.extra)} <
         static_cast<int64_t>(static_cast<int32_t>(now));
}

} // namespace

int32_t CVmPeerWithQueue::rcv_request(uint32_t index, uint32_t offset, uint32_t length,
                                      int32_t type) {
  if (!has_flag(kWeUnchoked) && !is_live()) return 0;
  if (m_resp_queue.size() > queue_cap()) return 0;
  // A remote may not make us allocate more than one sub-piece per request.
  if (length == 0 || length > kSubPieceSize) return 0;
  if (m_task == nullptr) return 0;
  // The reliable-UDP connection hands a sub-piece request up again when its
  // remote still asks after a second, in case this queue dropped it (a full
  // queue drops silently, and the link would stall on it). When the queue
  // still holds it, a second copy only reads and sends the sub-piece twice:
  // the connection keeps the first and discards the second, while the
  // upload is counted for both (7 % of a busy seed's serves).
  if (type == peer_msg::kRequest && link_type() > CVmPerHandlePkt::kLinkTcp &&
      std::any_of(m_resp_queue.begin(), m_resp_queue.end(), [&](const CVmNode& queued) {
        return queued.type == type && queued.w(peer_msg::kIndexWord) == index &&
               queued.w(peer_msg::kOffsetWord) == offset;
      })) {
    // The repeat still asks for the piece's load: the queued copy waits
    // until its piece is read, and a load the cache gave up meanwhile was
    // asked again by nothing, so the link stood for the request's whole
    // life (25 s) before anything was served on it.
    const int32_t again = m_task->request_kind(*this, index, offset);
    if (again != kKindHead) m_task->read_ahead(again, index, offset, length, !is_live(), 0);
    return 0;
  }

  const int32_t kind = m_task->request_kind(*this, index, offset);
  int32_t head = 0;
  uint32_t base = 0;
  if (kind == kKindHead) {
    const bool known = m_task->head_of_piece(index, head, base);
    if (log_enabled(kHeadRequestLog)) {
      log_write(kHeadRequestLog,
                VM::format("%1%|%2%|%3%|%4%|", to_short_text(), index, head, base));
    }
    if (!known) {
      if (peer_dump_on()) {
        peer_dump(
            VM::format("[peer]rcv_request_mp4_but_no_data|idx=%1%|ofs=%2%|peer=%3%|head_idx=%4%|"
                       "base_piece_idx=%5%|",
                       index, offset, to_text(), head, base));
      }
      CVmNode missing(peer_msg::kDoNotHavePiece);
      missing.set_w(peer_msg::kIndexWord, index);
      missing.set_w(peer_msg::kOffsetWord, offset);
      queue_message(std::move(missing));
      return 0;
    }
  }

  CVmNode request(type);
  request.set_w(peer_msg::kIndexWord, index);
  request.set_w(peer_msg::kOffsetWord, offset);
  request.set_w(peer_msg::kLengthWord, length);
  request.extra = static_cast<uint32_t>(request_life());
  request.stamp_ms = static_cast<int32_t>(now_ms());
  request.sent = 0;
  m_resp_queue.push_back(std::move(request));
  add_resp_counter(1);
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]rcv_request|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|head_idx=%6%|"
                         "base_piece_idx=%7%|",
                         index, offset, to_text(), upload_rate(), m_resp_queue.size(), head, base));
  }
  if (log_enabled(kRequestLog)) {
    log_write(kRequestLog, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", index, offset, to_short_text(),
                                      upload_rate(), m_resp_queue.size(), head, base));
  }
  if (type == peer_msg::kRequest) m_task->read_ahead(kind, index, offset, length, !is_live(), head);
  return 0;
}

int32_t CVmPeerWithQueue::process_resp_queue() {
  if (m_resp_queue.empty()) return 0;
  const int32_t most = serves_per_step();
  // One walk of the queue for the whole step: each serve goes on where the
  // last one stopped. (With 64 serves a step and hundreds of queued
  // requests, each serve walked from the front and read every request still
  // loading again: more failed reads than served sub-pieces on a busy seed.)
  ServeStep step{m_resp_queue.begin()};
  for (int32_t served = 0; served < most && serve_one_request(step); ++served) {
  }
  return 0;
}

bool CVmPeerWithQueue::serve_one_request() {
  ServeStep step{m_resp_queue.begin()};
  return serve_one_request(step);
}

// A serve walks the queue from where the step stands and, for each request:
// places it (which file and piece it reads), drops it when it can no longer
// be answered, passes it over while tokens are short, and otherwise reads
// and sends it. The first request sent ends the serve.
bool CVmPeerWithQueue::serve_one_request(ServeStep& step) {
  if (m_resp_queue.empty() || m_task == nullptr) return false;
  const uint64_t token = acquire_upload_tokens();
  if (peer_dump_on()) peer_dump(VM::format("[peer]process_resp_queue token|token=%1%|", token));

  // Requests passed over for want of tokens may be served now.
  if (token != 0 && step.token_skipped) {
    step.resume = m_resp_queue.begin();
    step.token_skipped = false;
  }
  const int64_t now = now_ms();
  bool served = false;
  auto it = step.resume;
  while (it != m_resp_queue.end()) {
    if (it->type != peer_msg::kRequest) {
      ++it;
      continue;
    }
    RequestPlace place;
    if (!place_request(*it, place) || !request_answerable(*it, place, now)) {
      it = m_resp_queue.erase(it);
      add_resp_counter(-1);
      continue;
    }
    // Without tokens only the first free pieces go out, and nothing on the
    // mobile network.
    if (token == 0 &&
        (global_info().net_type() == kNetMobile || place.piece > kFreePieces)) {
      step.token_skipped = true;
      ++it;
      continue;
    }
    if (!send_requested(*it, place, token)) {
      ++it;
      continue;
    }
    it = m_resp_queue.erase(it);
    add_resp_counter(-1);
    served = true;
    break;
  }
  // After a serve `it` is the request after the served one; else the end.
  step.resume = it;
  if (!served && token != 0) return_upload_tokens(token);
  return served;
}

bool CVmPeerWithQueue::place_request(const CVmNode& request, RequestPlace& place) {
  const uint32_t index = request.w(peer_msg::kIndexWord);
  place.kind = m_task->request_kind(*this, index, request.w(peer_msg::kOffsetWord));
  place.piece = index;
  if (place.kind != kKindHead) return true;
  // A head piece is read from the head file the index falls in.
  if (!m_task->head_of_piece(index, place.head, place.base)) {
    if (peer_dump_on()) {
      peer_dump(VM::format("[peer]process_request_mp4_but_no_data|idx=%1%|ofs=%2%|peer=%3%|head_idx=%4%|"
                           "base_piece_idx=%5%|",
                           index, request.w(peer_msg::kOffsetWord), to_text(), place.head, place.base));
    }
    return false;
  }
  place.piece = index - place.base;
  return true;
}

bool CVmPeerWithQueue::request_answerable(const CVmNode& request, const RequestPlace& place, int64_t now) {
  const uint32_t index = request.w(peer_msg::kIndexWord);
  const uint32_t offset = request.w(peer_msg::kOffsetWord);
  const bool expired = life_over(request, now);
  // An on-demand media piece must be ours, in range and asked for recently.
  if (place.kind == kKindMedia && !is_live()) {
    const bool have = m_task->has_piece(index);
    if (index > m_task->piece_count() || expired || !have) {
      if (peer_dump_on()) {
        peer_dump(VM::format("[peer]bad_request|peer=%1%|idx=%2%|ofs=%3%|timeout=%4%|have_bit=%5%"
                             "|is_live_peer=%6%|",
                             to_text(), index, offset, request.extra, have, is_live()));
      }
      return false;
    }
  }
  // A live or head piece only while the request lives.
  if ((is_live() || place.kind == kKindHead) && expired) {
    if (peer_dump_on()) {
      peer_dump(VM::format("[peer]bad_request|peer=%1%|idx=%2%|ofs=%3%|timeout=%4%|is_live_peer=%5%|", to_text(),
                           index, offset, request.extra, is_live()));
    }
    return false;
  }
  return true;
}

bool CVmPeerWithQueue::send_requested(const CVmNode& request, const RequestPlace& place, uint64_t token) {
  const uint32_t index = request.w(peer_msg::kIndexWord);
  const uint32_t offset = request.w(peer_msg::kOffsetWord);
  const uint32_t length = request.w(peer_msg::kLengthWord);
  uint32_t read_offset = offset;
  if (place.kind == kKindTorrent || place.kind == kKindJson) {
    const uint32_t offset_base = m_task->subfile_offset_base(place.kind, m_version_above_9);
    if (offset_base != 0) read_offset = offset % offset_base;
  }
  // Read straight into the buffer the payload is sent in, a kept one:
  // through a scratch buffer of the peer's own, every byte served was
  // copied once more into a payload allocated for it. A read that fails
  // (a piece not loaded yet, most requests' first try) leaves the buffer
  // with the peer for the next try.
  if (m_serve_scratch.capacity() < length) {
    m_serve_scratch = CVpSubpieceBuffers::take_sized(length);
  } else {
    m_serve_scratch.resize(length);
  }
  const int32_t read =
      m_task->read_subpiece(m_serve_scratch.data(), place.piece, read_offset, length, place.kind, place.head);
  if (log_enabled(kServeLog)) {
    log_write(kServeLog, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%", index, offset, to_short_text(), upload_rate(),
                                    m_resp_queue.size(), place.kind, token, read));
  }
  if (read != 0) {
    if (peer_dump_on()) {
      peer_dump(VM::format("[peer]read_piece_fail|peer=%1%|idx=%2%|ofs=%3%|rq=%4%", to_text(), index, offset,
                           m_resp_queue.size()));
    }
    return false;
  }

  const int32_t traffic =
      link_type() > CVmPerHandlePkt::kLinkTcp ? kPeerWithQueueServeTrafficUdpt : kPeerWithQueueServeTrafficTcp;
  m_task->add_location_flux(m_address, length, 0);
  m_task->add_upload_bytes(length, traffic);
  global_info().add_upload_location_flux(static_cast<uint16_t>(m_address.peer.location), length);
  m_upload_meter.add_bytes(length, traffic);
  CVmNode piece_node(peer_msg::kPiece);
  piece_node.set_w(peer_msg::kIndexWord, index);
  piece_node.set_w(peer_msg::kOffsetWord, offset);
  piece_node.set_payload(std::move(m_serve_scratch));
  m_serve_scratch = std::vector<uint8_t>();
  queue_message(std::move(piece_node));
  if (peer_dump_on()) {
    peer_dump(
        VM::format("[peer]send_piece|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|subpiece_type=%6%||token=%7%|",
                   index, offset, to_text(), upload_rate(), m_resp_queue.size(), place.kind, token));
  }
  return true;
}
