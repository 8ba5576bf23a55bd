// CVmPeerWithQueue: receiving sub-pieces and re-rating the peer.

#include "kernel/Peer/CVmPeerWithQueue.h"

#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"

namespace {

// Takes in data a remote sends, either ordinary sub-pieces or head data, passes it to the task and
// retires the queued request it answers. The arrival feeds the round-trip and interval figures
// kept in m_req, and those figures then set the peer's upload level. An ordinary sub-piece can
// also show that requests sent well before its own were overtaken, and these go back to the task.
// The send queue, the counts in m_req and the request counter describe the same requests, so a
// request leaving the queue has to leave all three.
constexpr int32_t kTrafficTcp = 1;
constexpr int32_t kTrafficUdpt = 2;
constexpr int32_t kMaxConnectBudget = 3;
constexpr uint32_t kPeerWithQueueReceiveSeedOffset = 800000;
constexpr uint32_t kPeerWithQueueReceiveFarSeedOffset = 1000000;
// A request of which more than this much arrived is close to done: the
// release of overtaken requests stops there.
constexpr int32_t kNearlyReceived = 6933;
// Compared between send times, not arrival times: an earlier request counts as overtaken only if
// it was sent more than this long before the one just answered.
constexpr int64_t kOvertakeMarginMs = 2000;
// Above kNormalIntervalMs, so a peer rated again on this stored interval comes out neither fast
// nor normal.
constexpr int64_t kOvertakenInterval = 7000;
constexpr int64_t kFastIntervalMs = 2000;
constexpr int64_t kNormalIntervalMs = 5000;
constexpr uint32_t kBufferedAheadPieces = 16;

constexpr int kReceivedLog = 2;
constexpr int kOvertakenLog = 6;
constexpr int kReceivedSeedLog = 17;
constexpr int kReceivedFarSeedLog = 19;
constexpr int kUnmatchedLog = 30;
constexpr int kHeadReceivedLog = 85;
constexpr int kHeadMatchedLog = 88;


// The setting is read on the first call and kept, so a later change to it has no effect in a
// running process.
uint32_t sufficient_speed() {
  static const auto s_value = static_cast<uint32_t>(config_get_int(config_item::kSufficientVmpDownloadSpeed));
  return s_value;
}

} // namespace

// Keeps a sum and a count, so an average has to be worked out by whoever reads the two.
void CVmPeerWithQueue::add_rtt_sample(int64_t ms) {
  m_stat.rtt += static_cast<int32_t>(ms);
  ++m_stat.rtt_count;
}

// Rates the peer by its receive interval, with inclusive limits: 2000 ms is fast, 2001 and 5000
// are normal. An unset interval of -1 also passes the first test, so a peer that has delivered
// nothing yet counts as fast. Past 5000 ms the task's state decides between slow and middle.
void CVmPeerWithQueue::update_peer_level() {
  const int64_t t = get_last_sub_piece_time();
  if (t <= kFastIntervalMs) {
    set_upload_level(kLevelFast, -1);
    return;
  }
  if (t <= kNormalIntervalMs) {
    set_upload_level(kLevelNormal, -1);
    return;
  }
  const uint32_t rate = m_task != nullptr ? m_task->download_rate() : 0;
  // Both positions are unsigned. A window start of 15 with the buffer at 0 is within the 16
  // pieces, 16 is not, and a buffer index past the start wraps to a huge distance, which also
  // rules out the slow level.
  const uint32_t start = m_task != nullptr ? m_task->slide_window_start() : 0;
  const uint32_t buffered = m_task != nullptr ? m_task->buffer_piece_index() : 0;
  const int32_t window = m_req.window();
  if (peer_dump_on()) {
    peer_dump(VM::format("[slow peer info]|peer=%1%|download_rate=%2%|slide_window_start=%3%|buf_idx=%4%|"
                         "peer_slide_window=%5%|",
                         to_text(), rate, start, buffered, window));
  }
  // A slow peer holding the only request of its window right behind the
  // buffer, while the task downloads well enough elsewhere, is held back.
  if (rate >= sufficient_speed() && start - buffered < kBufferedAheadPieces && window == 1) {
    // The slow level carries the current time, from which its hold is measured; the other levels
    // set here pass -1 for no hold.
    set_upload_level(kLevelSlow, now_ms());
    if (peer_dump_on()) peer_dump("[slow peer to low upload level]");
    return;
  }
  set_upload_level(kLevelMiddle, -1);
}

// Returns 0 whether or not the data was stored or matched a request; the task's write result only
// reaches the logs.
int32_t CVmPeerWithQueue::rcv_subpiece(CVmNode& node) {
  const int64_t now = now_ms();
  const uint32_t index = node.w(peer_msg::kIndexWord);
  const uint32_t offset = node.w(peer_msg::kOffsetWord);
  const auto length = static_cast<uint32_t>(node.payload().size());
  m_minipiece_interval = node.win_units;
  int32_t written = 0;
  int32_t kind = 0;
  if (m_task != nullptr) {
    // The write comes before the search for a request, so data nobody asked for is still offered
    // to the task and counted as traffic.
    written = m_task->write_subpiece(*this, node.payload_data(), index, offset, length);
    kind = m_task->request_kind(*this, index, offset);
  }
  if (peer_dump_on()) {
    peer_dump(VM::format("rcv_subpiece|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|time_out=%6%|write_rtn=%7%|"
                         "subpiece_type=%8%|",
                         index, offset, to_text(), download_rate(), get_req(), m_req.get_time_out(), written, kind));
  }
  if (m_task != nullptr) m_task->add_location_flux(m_address, 0, length);
  m_download_meter.add_bytes(length, link_type() == CVmPerHandlePkt::kLinkUdpt ? kTrafficUdpt : kTrafficTcp);
  if (m_address.attempts < kMaxConnectBudget) ++m_address.attempts;

  auto it = m_send_queue.begin();
  for (; it != m_send_queue.end(); ++it) {
    // The length must match too. Requests merged on the wire keep their own queue entries, so each
    // arriving sub-piece retires just one of them.
    if (it->type == peer_msg::kRequest && it->w(0) == index && it->w(1) == offset && it->w(2) == length) break;
  }
  if (it == m_send_queue.end()) {
    if (log_enabled(kUnmatchedLog)) {
      log_write(kUnmatchedLog,
                VM::format("%1%|%2%|%3%|%4%|%5%", index, offset, to_short_text(), download_rate(), get_req()));
    }
    return 0;
  }

  // Copied out because release_overtaken needs it after the node has been erased.
  const int64_t send_time = it->stamp_ms;
  if (it->sent >= 1 && it->sent <= 3) {
    if (m_downloading_piece != static_cast<int32_t>(index)) m_downloading_piece = static_cast<int32_t>(index);
    if (it->sent == 1 && peer_dump_on()) {
      peer_dump(VM::format("recv minipiece quickly|idx=%1%|ofs=%2%|peer=%3%|minipiece_interval=%4%|", index, offset,
                           to_text(), now - send_time));
    }
  }
  // Queue stamps hold the clock cut to 32 bits, so now is cut the same way first. At clock
  // 5,000,000,000 it becomes 705,032,704, and a stamp of 705,032,404 gives 300 ms.
  const int64_t elapsed = static_cast<int32_t>(now) - static_cast<int32_t>(send_time);
  m_req.on_received();
  m_req.add_rtt(static_cast<uint64_t>(elapsed));
  if (m_task != nullptr) {
    const int64_t interval = get_last_sub_piece_time();
    // A negative interval means unset and would turn into a huge value in the unsigned cast.
    if (interval >= 0) m_task->update_interval_histogram(static_cast<uint32_t>(interval), m_interval_bucket);
    if (!is_fast_peer()) m_task->offer_fast_peer(*this);
  }
  if (wide_peer()) add_rtt_sample(elapsed);
  // Checked after on_received has taken this request off the in-flight count, so the last
  // outstanding answer lifts the delay.
  if (m_req.is_delayed() && get_req() == 0) m_req.set_delayed(false);
  if (peer_dump_on()) {
    peer_dump(VM::format("subpiece_rcv_time|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|send_time=%6%|"
                         "last_subpiece_time=%7%|time_out=%8%|",
                         index, offset, to_text(), download_rate(), get_req(), send_time, elapsed,
                         m_req.get_time_out()));
  }
  if (log_enabled(kReceivedLog)) {
    log_write(kReceivedLog, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%", index, offset, to_short_text(),
                                       download_rate(), get_req(), elapsed, written, instant_info_text()));
  }
  if (offset >= kPeerWithQueueReceiveSeedOffset) {
    const int id =
        offset < kPeerWithQueueReceiveFarSeedOffset ? kReceivedSeedLog : kReceivedFarSeedLog;
    if (log_enabled(id)) {
      log_write(id, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", index, offset, to_short_text(), download_rate(),
                               get_req(), elapsed, written));
    }
  }
  m_send_queue.erase(it);
  add_req_counter(-1);
  // Rating comes before the release, which may set the overtaken level; the other way round, this
  // call would overwrite it.
  update_peer_level();
  release_overtaken(send_time);
  return 0;
}

// Walks from the front of the queue, where the oldest requests stand, and gives overtaken ones
// back to the task. With requests sent at 0 and 3000 ms, data for the second releases the first,
// since 3000 > 0 + 2000; had the first gone out at 1500, it would stay.
void CVmPeerWithQueue::release_overtaken(int64_t send_time) {
  for (auto it = m_send_queue.begin(); it != m_send_queue.end();) {
    if (it->type != peer_msg::kRequest) {
      ++it;
      continue;
    }
    // A request not yet sent was not overtaken; neither is any behind it.
    if (it->sent == CVmPeerReqMgmt::kNotSent) return;
    const uint32_t index = it->w(0);
    const uint32_t offset = it->w(1);
    const int32_t received = query_rcv_quantity(static_cast<int32_t>(index), static_cast<int32_t>(offset));
    // -1 means the transport cannot tell how much arrived. Either case ends the whole walk, so
    // requests further back are left alone as well.
    if (received == -1 || received > kNearlyReceived) return;
    if (send_time <= int64_t{it->stamp_ms} + kOvertakeMarginMs) return;

    if (log_enabled(kOvertakenLog)) {
      log_write(kOvertakenLog, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", index, offset, to_short_text(), get_req(),
                                          it->stamp_ms, received, instant_info_text()));
    }
    // The task gets the request while the node still exists; the erase below destroys it.
    if (m_task != nullptr) m_task->return_request(*it, *this);
    m_req.remove(*it);
    m_req.set_receive_interval(kOvertakenInterval);
    set_upload_level(kLevelOvertaken, now_ms());
    if (peer_dump_on()) {
      peer_dump(VM::format("[subpiece request time out]|disorder_piece_release_req|peer=%1%|dldpeer=%2%|reqs=%3%|"
                           "idx=%4%|ofs=%5%|timeout=%6%|rcv_count=%7%|",
                           to_text(), m_task != nullptr ? m_task->download_peer_count() : 0, get_req(), index, offset,
                           m_req.get_time_out(), received));
    }
    it = m_send_queue.erase(it);
    add_req_counter(-1);
  }
}

// Returns the task's store result, even when no queued request matches, and 0 after a refusal or
// without a task.
int32_t CVmPeerWithQueue::rcv_subpiece_mp4(CVmNode& node) {
  const int64_t now = now_ms();
  const auto status = static_cast<int32_t>(node.w(0));
  const uint32_t head = node.w(1);
  const uint32_t position = node.w(2);
  // Splits the position into sub-piece and offset: (2 << 18) | 16384 gives sub-piece 2, offset
  // 16384.
  const uint32_t subpiece = position >> kPieceShift;
  const auto offset = static_cast<uint32_t>(position & kPieceMask);
  if (peer_dump_on()) {
    peer_dump(VM::format("rcv_subpiece_mp4|head_idx=%1%|idx=%2%|ofs=%3%|peer=%4%|rate=%5%|rq=%6%|time_out=%7%|"
                         "file_idx=%8%|status=%9%|",
                         head, subpiece, offset, to_text(), download_rate(), get_req(), m_req.get_time_out(), head,
                         status));
  }
  if (log_enabled(kHeadReceivedLog)) {
    log_write(kHeadReceivedLog, VM::format("%1%|%2%|%3%|%4%", to_short_text(), head, position, status));
  }
  int32_t stored = 0;
  if (status == 0) {
    if (m_task != nullptr) {
      stored = m_task->store_head_data(*this, node.payload_data(), static_cast<int32_t>(head), subpiece, offset,
                                       static_cast<uint32_t>(node.payload().size()));
    }
  } else {
    // A non-zero status is a refusal, remembered as the remote having no head data.
    m_mp4_heads = false;
  }

  for (auto it = m_send_queue.begin(); it != m_send_queue.end();) {
    if (it->type != peer_msg::kMp4Request) {
      ++it;
      continue;
    }
    if (status != 0) {
      // The remote has no head data: every head request goes back at once.
      if (m_task != nullptr) m_task->return_request(*it, *this);
      if (it->sent == CVmPeerReqMgmt::kNotSent) {
        // Not sent yet, so not in flight: it leaves the unsent count instead,
        // or that count would keep a slot of the window taken for good.
        m_req.remove(*it);
      } else {
        m_req.sub_in_flight(1);
      }
      it = m_send_queue.erase(it);
      add_req_counter(-1);
      continue;
    }
    // Matched on head and position only, so a payload shorter than the requested length still
    // retires its request.
    if (it->w(0) != head || it->w(1) != position) {
      ++it;
      continue;
    }
    const int64_t elapsed = static_cast<int32_t>(now) - it->stamp_ms;
    m_req.on_received();
    m_req.add_rtt(static_cast<uint64_t>(elapsed));
    if (!is_fast_peer() && m_task != nullptr) m_task->offer_fast_peer(*this);
    if (m_req.is_delayed() && get_req() == 0) m_req.set_delayed(false);
    if (log_enabled(kHeadMatchedLog)) {
      log_write(kHeadMatchedLog, VM::format("%1%|%2%|%3%|%4%|%5%", to_short_text(), head, subpiece, offset, elapsed));
    }
    if (peer_dump_on()) {
      peer_dump(VM::format("mp4_subpiece_rcv_time|head_idx=%1%|idx=%2%|ofs=%3%|peer=%4%|rate=%5%|rq=%6%|"
                           "last_subpiece_time=%7%|status=%8%|",
                           head, subpiece, offset, to_text(), download_rate(), get_req(), elapsed, status));
    }
    // The iterator is invalid after this erase, so the walk must end here; one answer retires one
    // request.
    m_send_queue.erase(it);
    add_req_counter(-1);
    update_peer_level();
    return stored;
  }
  return stored;
}
