#include "kernel/udpt/VpUdptSendPiece.h"

#include <algorithm>
#include <array>
#include <set>

#include "kernel/common/VmNet.h"
#include "kernel/udpt/CVpSubpieceBuffers.h"
#include "kernel/udpt/CVpUdpts.h"
#include "kernel/udpt/VmUdptSettings.h"
#include "kernel/udpt/minireq_info.h"
#include "plugin/Dump/VmConfig.h"

namespace {

constexpr int kServeCommand = 6;

int64_t lose_interval_ms() {
  static const int value = config_get_int(config_item::kLoseMiniReqInterval);
  return value;
}

void put_be32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}

} // namespace

const int64_t* served_numbers::find(int32_t n) const { return m_by_number.find(n); }

bool served_numbers::stands(const entry& e) const {
  const int64_t* time = m_by_number.find(e.number);
  return time != nullptr && *time == e.time;
}

void served_numbers::push(int64_t time, int32_t number) {
  const auto before = [](const entry& a, const entry& b) {
    return a.time != b.time ? a.time < b.time : a.number < b.number;
  };
  const entry e{time, number};
  if (m_by_time.empty() || !before(e, m_by_time.back())) {
    m_by_time.push_back(e);
    return;
  }
  m_by_time.insert(std::upper_bound(m_by_time.begin(), m_by_time.end(), e, before), e);
}

void served_numbers::drop_stale_front() {
  while (!m_by_time.empty() && !stands(m_by_time.front()))
    m_by_time.pop_front();
}

void served_numbers::erase(int32_t n) {
  // Its queue entry turns stale.
  m_by_number.erase(n);
  drop_stale_front();
}

void served_numbers::record(int32_t n, int64_t now, size_t bound) {
  if (const int64_t* time = m_by_number.find(n); time != nullptr) {
    if (*time == now) return; // the same entry stands
    m_by_number.set(n, now);
    push(now, n);
    drop_stale_front();
    return;
  }
  if (m_by_number.size() >= bound) {
    drop_stale_front();
    if (!m_by_time.empty()) {
      m_by_number.erase(m_by_time.front().number);
      m_by_time.pop_front();
    }
  }
  m_by_number.set(n, now);
  push(now, n);
}

void served_numbers::prune_half() {
  if (m_by_number.size() < 2) return;
  // The time of the number at position size / 2 in number order.
  m_scratch.clear();
  m_by_number.for_each([this](int32_t number, int64_t) { m_scratch.push_back(number); });
  const auto mid = m_scratch.begin() + static_cast<std::ptrdiff_t>(m_scratch.size() / 2);
  std::nth_element(m_scratch.begin(), mid, m_scratch.end());
  const int64_t bound = *m_by_number.find(*mid);
  while (!m_by_time.empty() && m_by_time.front().time < bound) {
    if (stands(m_by_time.front())) m_by_number.erase(m_by_time.front().number);
    m_by_time.pop_front();
  }
  drop_stale_front();
}

CVpUdptSendPiece::CVpUdptSendPiece(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state)
    : CVpUdpt(set, address, port, state) {
  m_rate = udpt::connection_start_rate();
  m_bucket.set_rate(m_rate);
}

CVpUdptSendPiece::~CVpUdptSendPiece() = default;

void CVpUdptSendPiece::set_rate(uint32_t rate) {
  rate = std::max(rate, static_cast<uint32_t>(udpt::upload_floor()));
  m_bucket.set_rate(rate);
  m_rate = rate;
}

int32_t CVpUdptSendPiece::usable_packets() const {
  const int32_t per_second = get_upload() / 1400;
  const double usable = static_cast<double>(per_second * (1000 - get_retransmit_rate())) / 1000.0;
  return static_cast<int32_t>(usable);
}

int32_t CVpUdptSendPiece::score() const {
  const bool marked = m_stored_marked != 0;
  return static_cast<int32_t>(0.7 * get_retransmit_rate() + 0.3 * (marked ? 1000 : 0));
}

void CVpUdptSendPiece::on_mini_request(std::unique_ptr<CVpPacket> packet) {
  if (packet->payload() == nullptr || packet->m_payload_length != minireq_info::kSize) return;
  const minireq_info r = minireq_info::read(packet->payload());
  if (!r.check_mini_req()) return;
  udpt_dump("|receive mini request|ip=%1%|idx=%2%|offset=%3%|midx=%4%|", udpt::dotted(m_address),
            r.piece, r.offset, r.midx);
  const int32_t n = static_cast<int32_t>(packet->m_sequence);
  const int64_t now = now_ms();
  if (const int64_t* served = m_served.find(n); served != nullptr) {
    const int64_t diff = now - *served;
    if (diff < lose_interval_ms()) {
      udpt_dump("|drop packet because time dif less interval|ip=%1%|seq=%2%|diff=%3%|",
                udpt::dotted(m_address), n, diff);
      return;
    }
    // The peer repeats a request already answered: the minipiece was lost.
    udpt_dump("|retransmit minipiece packet|ip=%1%|seq=%2%|idx=%3%|offset=%4%|midx=%5%|",
              udpt::dotted(m_address), n, r.piece, r.offset, r.midx);
    m_served.erase(n);
    queue_request(r, packet->m_sequence, true);
    m_statics.add_retransmit();
    m_set.get_global_meter().add_retransmit();
    return;
  }
  if (queued_number(packet->m_sequence)) return;
  if (find_stored(get_subpiece_idx(r.piece, r.offset)) != m_stored.end()) {
    queue_request(r, packet->m_sequence, false);
    return;
  }
  wait_for_subpiece(r, packet->m_sequence);
}

void CVpUdptSendPiece::wait_for_subpiece(const minireq_info& r, uint32_t sequence) {
  const uint32_t base = sequence - r.midx;
  const uint64_t sub_key = get_subpiece_idx(r.piece, r.offset);
  const auto* found = m_waiting_by_key.find(sub_key);
  if (found == nullptr) {
    m_waiting.push_back(subreq{r.piece, r.offset, r.length, base, false});
    m_waiting_by_key.set(sub_key, std::prev(m_waiting.end()));
    return;
  }
  const auto waiting = *found;
  // The peer asks again under new numbers (it gave up on its earlier
  // request) or repeats a request handed up long ago: the upper layer may
  // have dropped it (a full response queue drops silently). Without asking
  // again the sub-piece would never be served on this connection, and a
  // link whose requests reach the upper layer faster than it serves them
  // stalled on every dropped one.
  if (waiting->posted && (waiting->base != base || now_ms() - waiting->posted_at >= kAskAgainMs)) {
    waiting->base = base;
    waiting->length = r.length;
    waiting->posted = false;
  }
}

void CVpUdptSendPiece::post_piece(std::unique_ptr<CVpPerIOPkt> unit) {
  CVmNode& node = unit->node;
  const uint32_t piece = node.w(0);
  const uint32_t offset = node.w(1);
  udpt_dump("|peer post subpiece|ip=%1%|idx=%2%|offset=%3%|", udpt::dotted(m_address), piece,
            offset);
  const uint64_t sub_key = get_subpiece_idx(piece, offset);
  if (m_stored.count(sub_key) == 0 && !node.payload().empty()) {
    if_remove_subpiece();
    subpiece_info info;
    info.bytes = node.take_payload();
    info.length = static_cast<int32_t>(info.bytes.size());
    info.created = now_ms();
    info.marker = static_cast<int32_t>(node.extra);
    const uint32_t length = static_cast<uint32_t>(info.length);
    store_subpiece(sub_key, std::move(info));
    move_out_waiting_minireq(piece, offset, length);
  } else {
    // Stored already: the bytes' buffer goes to the spare store.
    CVpSubpieceBuffers::give_back(node.take_payload());
  }
  m_set.complete(key(), 0, std::move(unit), udpt::kCompleteSend, m_sock);
}

void CVpUdptSendPiece::if_remove_subpiece() {
  // The store is held near the served bound's worth of minipieces: one
  // eviction, of the oldest, before each insert.
  const uint64_t bound = static_cast<uint64_t>(m_served_bound) * kMinipieceSize;
  if (stored_bytes() <= bound || m_stored.empty()) return;
  // Sub-pieces with requests still queued are about to be sent: evicting one
  // made the upper layer read it again and idled the serving tick, and with
  // more sub-pieces posted than the bound holds the link starved. The store
  // may pass its bound by what is queued; that is bounded by the requests
  // the peer has outstanding.
  for (const auto& [created, sub_key] : m_stored_by_age) {
    if (queued_subpiece(sub_key)) continue;
    erase_stored(m_stored.find(sub_key));
    return;
  }
}

void CVpUdptSendPiece::store_subpiece(uint64_t sub_key, subpiece_info info) {
  const auto [it, inserted] = m_stored.emplace(sub_key, std::move(info));
  if (!inserted) return;
  m_stored_bytes += static_cast<uint64_t>(it->second.length);
  if (it->second.marker == 1) ++m_stored_marked;
  m_stored_by_age.emplace(it->second.created, sub_key);
}

void CVpUdptSendPiece::erase_stored(std::map<uint64_t, subpiece_info>::iterator it) {
  if (it == m_stored.end()) return;
  if (it == m_last_stored) m_last_stored = m_stored.end();
  m_stored_bytes -= static_cast<uint64_t>(it->second.length);
  if (it->second.marker == 1) --m_stored_marked;
  m_stored_by_age.erase({it->second.created, it->first});
  // The bytes' buffer goes to the spare store, where the requesting side
  // collects its next sub-piece.
  CVpSubpieceBuffers::give_back(std::move(it->second.bytes));
  m_stored.erase(it);
}

std::map<uint64_t, CVpUdptSendPiece::subpiece_info>::iterator
CVpUdptSendPiece::find_stored(uint64_t sub_key) {
  if (m_last_stored != m_stored.end() && m_last_stored->first == sub_key) return m_last_stored;
  m_last_stored = m_stored.find(sub_key);
  return m_last_stored;
}

void CVpUdptSendPiece::move_out_waiting_minireq(uint32_t piece, uint32_t offset, uint32_t length) {
  const uint64_t sub_key = get_subpiece_idx(piece, offset);
  const auto* found = m_waiting_by_key.find(sub_key);
  if (found == nullptr) return;
  const auto it = *found;
  const uint32_t count = (length + kMinipieceSize - 1) / kMinipieceSize;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t number = it->base + i;
    if (queued_number(number)) continue;
    minireq_info r;
    r.piece = piece;
    r.offset = offset;
    r.length = length;
    r.midx = i;
    queue_request(r, number, false);
  }
  m_waiting_by_key.erase(sub_key);
  m_waiting.erase(it);
}

void CVpUdptSendPiece::tick_serve() {
  if (m_stat_timer.is_timer_out()) {
    m_statics.sample_upload();
    m_served_bound =
        std::max<uint32_t>(static_cast<uint32_t>(std::max(get_valid_upload(), 0)) * 4 / 1400, 64);
    m_served.prune_half();
  }
  VM::flux_bucket& global = m_set.get_global_limit_rate_adp();
  // The queue's dump line comes at most once a second; looked for once a
  // tick, not once a minipiece (each look reads the clock).
  if (!m_serve.empty() && m_dump_timer.is_timer_out()) {
    udpt_dump("|dump log timer|ip=%1%|rcvd queue length=%2%|waiting subpiece list length=%3%|",
              udpt::dotted(m_address), m_serve.size(), m_waiting.size());
  }
  // The buckets are refilled once a tick, not once a minipiece: each refill
  // reads the clock, and what is earned during the tick counts at the next.
  const int64_t now = now_ms();
  if (!m_serve.empty()) {
    global.refill_at(now);
    m_bucket.refill_at(now);
  }
  while (!m_serve.empty()) {
    if (global.take(kTokens) == 0) break;
    if (m_bucket.take(kTokens) == 0) {
      global.refund(kTokens);
      break;
    }
    if (serve_front(now) == Served::kSent) continue;
    // A request whose sub-piece is gone (or that starts past its end) was
    // dropped, a failed send stays at the front: either ends the tick.
    global.refund(kTokens);
    m_bucket.refund(kTokens);
    break;
  }
  // Waiting requests are handed up one at a time (udpt_announce_per_tick).
  // One walk of the list for the tick's announcements (nothing changes it
  // meanwhile), not one from its start for each.
  auto waiting = m_waiting.begin();
  for (int32_t announced = 0; announced < udpt::announce_per_tick(); ++announced) {
    waiting =
        std::find_if(waiting, m_waiting.end(), [](const subreq& s) { return s.if_can_post(); });
    if (waiting == m_waiting.end()) break;
    auto unit = take_receive_buffer();
    if (!unit) break;
    unit->node.type = udpt::kNodeRequest;
    unit->node.set_w(0, waiting->piece);
    unit->node.set_w(1, waiting->offset);
    unit->node.set_w(2, waiting->length);
    m_set.complete(key(), 0, std::move(unit), udpt::kCompleteRecv, m_sock);
    waiting->posted = true;
    waiting->posted_at = now;
  }
}

CVpUdptSendPiece::Served CVpUdptSendPiece::serve_front(int64_t now) {
  const served_request& request = m_serve.front();
  const minireq_info& r = request.r;
  auto stored = find_stored(get_subpiece_idx(r.piece, r.offset));
  const uint64_t start = static_cast<uint64_t>(r.midx) * kMinipieceSize;
  if (stored == m_stored.end() || start >= static_cast<uint64_t>(stored->second.length)) {
    // Dropped: the requester's time-out repeats it, and the repeat then
    // waits for the sub-piece to be posted again.
    unqueue_front();
    return Served::kDropped;
  }
  const uint32_t d = static_cast<uint32_t>(
      std::min<uint64_t>(kMinipieceSize, static_cast<uint64_t>(stored->second.length) - start));
  // The header is built on the stack and lent to the packet, the bytes are
  // lent where they are stored: a minipiece is copied once, into its
  // datagram, and costs no allocation before that.
  std::array<uint8_t, 12> data;
  put_be32(data.data(), r.piece);
  put_be32(data.data() + 4, r.offset);
  put_be32(data.data() + 8, r.midx);
  CVpPacket piece(kServeCommand, m_port, m_address, request.sequence);
  piece.borrow_payload(data.data(), 12);
  piece.borrow_tail(stored->second.bytes.data() + start, d);
  const int sent = send(piece);
  piece.take_borrowed();
  udpt_dump("|send minipiece|ip=%1%|idx=%2%|offset=%3%|midx=%4%|", udpt::dotted(m_address), r.piece,
            r.offset, r.midx);
  if (sent == -1) return Served::kSendFailed;
  const int32_t n = static_cast<int32_t>(request.sequence);
  unqueue_front();
  m_served.record(n, now, m_served_bound);
  m_statics.add_sent();
  m_set.get_global_meter().add_sent();
  return Served::kSent;
}

void CVpUdptSendPiece::queue_request(const minireq_info& r, uint32_t sequence, bool front) {
  m_serve_numbers.add(sequence);
  m_serve_subpieces.add(get_subpiece_idx(r.piece, r.offset));
  if (front) {
    m_serve.push_front(served_request{sequence, r});
  } else {
    m_serve.push_back(served_request{sequence, r});
  }
}

void CVpUdptSendPiece::unqueue_front() {
  if (m_serve.empty()) return;
  const served_request& request = m_serve.front();
  m_serve_numbers.remove(request.sequence);
  m_serve_subpieces.remove(get_subpiece_idx(request.r.piece, request.r.offset));
  m_serve.pop_front();
}
