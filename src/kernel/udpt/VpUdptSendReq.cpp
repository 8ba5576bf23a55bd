/*
 * Fetches sub-pieces from the peer. post_request opens a cell for a sub-piece and cuts it into
 * numbered mini requests, which fill_window moves into the send window. on_minipiece only queues
 * the answers; tick_request later has them matched to the window, written into their cells and,
 * once a sub-piece is whole, handed up in a receive buffer. m_mutex is held wherever the cells,
 * the queued answers and the finished keys are touched.
 */
#include "kernel/udpt/VpUdptSendReq.h"

#include <algorithm>
#include <utility>

#include "kernel/common/VmNet.h"
#include "kernel/udpt/CVpSubpieceBuffers.h"
#include "kernel/udpt/CVpUdpts.h"
#include "kernel/udpt/VmUdptSettings.h"
#include "kernel/udpt/minireq_info.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kUdptSendReqRequestCommand = 5;
constexpr int kLogAllocFail = 1001;
constexpr int32_t kHeader = minipece::kSize;

// The setting is read on the first call and kept, so a later change of it has no effect here.
int send_now_count() {
  static const int value = config_get_int(config_item::kSendMiniReqNum);
  return value;
}

// Reads three big-endian words, so bytes 00 00 05 46 give 1350. There is no length check here:
// packets in m_received have passed the one in on_minipiece.
minipece header_of(const CVpPacket& packet) {
  minipece h;
  const uint8_t* p = packet.payload();
  auto be = [](const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
  };
  h.piece = be(p);
  h.offset = be(p + 4);
  h.midx = be(p + 8);
  return h;
}

} // namespace

// The window sends through the virtual send, so its packets also get the connection's extended
// form. The callback holds this object's address.
CVpUdptSendReq::CVpUdptSendReq(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state)
    : CVpUdptSendPiece(set, address, port, state),
      m_window([this](CVpPacket& p) { return send(p); }, &set.get_global_meter()) {}

CVpUdptSendReq::~CVpUdptSendReq() {
  std::lock_guard lock(m_mutex);
  rcvd_subpiece_map_.clear();
  m_finished.clear();
  m_received.clear();
}

void CVpUdptSendReq::post_request(std::unique_ptr<CVpPerIOPkt> unit) {
  const uint32_t piece = unit->node.w(0);
  const uint32_t offset = unit->node.w(1);
  const uint32_t length = unit->node.w(2);
  m_send_req = true;
  udpt_dump("|peer send req|ip=%1%|idx=%2%|offset=%3%|", udpt::dotted(m_address), piece, offset);
  // This completion says that the post was taken, not that the sub-piece arrived; that comes
  // later, from return_finished, in a receive buffer. The unit is given away here, so its three
  // words are read beforehand.
  m_set.complete(key(), 0, std::move(unit), udpt::kCompleteSend, m_sock);
  m_set.get_global_meter().add_req_sent();
  const uint64_t k = get_subpiece_idx(piece, offset);
  {
    std::lock_guard lock(m_mutex);
    // A sub-piece already being fetched gets no second run of mini requests, though its post has
    // been completed and counted like any other.
    if (rcvd_subpiece_map_.count(k) != 0) return;
    rcvd_subpiece_map_.emplace(k, rcvd_subpiece_cell{{}, static_cast<int32_t>(length), 0});
  }
  // Rounded up so that the tail gets a request of its own: 16384 bytes need 13, twelve of 1350 and
  // a last one of 184.
  const uint32_t count = (length + kMinipieceSize - 1) / kMinipieceSize;
  for (uint32_t m = 0; m < count; ++m) {
    minireq_info r;
    r.piece = piece;
    r.offset = offset;
    r.length = length;
    r.midx = m;
    r.set_check();
    uint8_t data[minireq_info::kSize];
    r.write(data);
    // Numbers within a run are consecutive, and the serving side depends on it: it subtracts midx
    // from the number to find the run's base. If midx 0 has number 100, midx 12 has 112, and
    // either gives 100.
    auto packet = std::make_unique<CVpPacket>(kUdptSendReqRequestCommand, m_port, m_address,
                                              m_request_number++);
    packet->set_payload(data, minireq_info::kSize);
    m_requests.push_back({k, std::move(packet)});
  }
}

void CVpUdptSendReq::on_minipiece(std::unique_ptr<CVpPacket> packet) {
  // A packet with a header and no data is dropped too, so every queued minipiece carries at least
  // one byte.
  if (packet->payload() == nullptr || packet->m_payload_length <= static_cast<uint32_t>(kHeader))
    return;
  m_recv_data = true;
  const minipece h = header_of(*packet);
  udpt_dump("|receive minipiece packet|ip=%1%|seq=%2%|idx=%3%|offset=%4%|midx=%5%|",
            udpt::dotted(m_address), packet->m_sequence, h.piece, h.offset, h.midx);
  std::lock_guard lock(m_mutex);
  m_received.push_back(std::move(packet));
}

// The order lets one tick finish the work: a sub-piece completed in process_received goes up in
// return_finished right after, and timeout_pass gets the round-trip time just measured.
void CVpUdptSendReq::tick_request() {
  tick_serve();
  fill_window();
  if (m_stat_timer.is_timer_out()) {
    m_statics.sample_download();
    // The window follows the measured download rate, one place per 1400, but never falls below the
    // configured minimum: a rate of 1400000 gives 1000.
    m_window.set_win_size(std::max(get_download() / 1400, udpt::min_window()));
    m_window.report(m_address, m_port);
  }
  process_received();
  return_finished();
  m_window.timeout_pass(m_rtt);
  m_window.one_second_pass();
}

void CVpUdptSendReq::fill_window() {
  if (m_window.full() || m_requests.empty()) return;
  // One clock reading for the pass's requests (each is stamped with it).
  const int64_t now = now_ms();
  while (!m_window.full() && !m_requests.empty()) {
    const uint64_t k = m_requests.front().key;
    // One sub-piece at a time is timed for the round trip. A new measurement starts only when the
    // last one has ended and the run at the front is for another sub-piece than the one last
    // timed.
    if (m_probe_idle && k != m_probe_key) {
      m_probe_idle = false;
      m_probe_key = k;
      m_probe_time = now;
    }
    // A sub-piece's run is moved whole, even past the window's size.
    int counted = 0;
    while (!m_requests.empty() && m_requests.front().key == k) {
      auto packet = std::move(m_requests.front().packet);
      m_requests.pop_front();
      // Only the first send_now_count() requests of a run are added with the flag true: with a
      // setting of 4, a run of 13 has 4 flagged and 9 not. The count starts again for each run.
      m_window.add(std::move(packet), counted < send_now_count(), now);
      ++counted;
    }
  }
}

void CVpUdptSendReq::process_received() {
  // The lock is held for the whole pass, so the loop calls give_room and store_minipiece, which
  // take no lock themselves, and not alloc_subpiece_buf or save_minipiece, which do.
  std::lock_guard lock(m_mutex);
  if (m_received.empty() || m_window.empty()) return;
  // One clock reading for the pass's minipieces.
  const int64_t now = now_ms();
  // When the window runs empty, the remaining minipieces stay queued for a later pass.
  while (!m_received.empty() && !m_window.empty()) {
    auto packet = std::move(m_received.front());
    m_received.pop_front();
    const minipece h = header_of(*packet);
    const uint64_t k = get_subpiece_idx(h.piece, h.offset);
    // The first minipiece of the timed sub-piece ends the measurement, even if the window then
    // refuses its number. The result includes the wait in m_received: started at 5000 and
    // processed at 5080, it is 80 ms.
    if (!m_probe_idle && k == m_probe_key) {
      m_rtt = static_cast<int32_t>(now - m_probe_time);
      m_probe_idle = true;
    }
    // A number the window refuses is dropped before it reaches the statistics or the cell.
    if (!m_window.acknowledge(packet->m_sequence, now)) {
      udpt_dump("|rcv minipiece retransfer|ip=%1%|seq=%2%|idx=%3%|offset=%4%|midx=%5%|",
                udpt::dotted(m_address), packet->m_sequence, h.piece, h.offset, h.midx);
      continue;
    }
    m_statics.add_received();
    m_set.get_global_meter().add_received();
    udpt_dump("|receive minipiece packet i|ip=%1%|seq=%2%|idx=%3%|offset=%4%|midx=%5%|rtt=%6%|",
              udpt::dotted(m_address), packet->m_sequence, h.piece, h.offset, h.midx, m_rtt);
    // One look-up serves both steps (a minipiece arrives every 1350 bytes).
    const auto cell = rcvd_subpiece_map_.find(k);
    // Reached without a cell as well as without a buffer. The minipiece has been acknowledged and
    // counted as received by then.
    if (cell == rcvd_subpiece_map_.end() || !give_room(cell->second)) {
      udpt_dump("allocate memory fail|idx=%1%|offset=%2%|haved_subpiece_len_=%3%|", h.piece,
                h.offset, h.midx);
      if (log_enabled(kLogAllocFail))
        log_write(kLogAllocFail, VM::format("%1%|%2%|%3%", h.piece, h.offset, h.midx));
      continue;
    }
    store_minipiece(cell, packet->payload() + kHeader,
                    static_cast<int32_t>(packet->m_payload_length) - kHeader, h.midx);
  }
}

// Returns 0 when the cell has a buffer, -1 when there is no such cell or no room for it. It takes
// the lock, so it is for callers that do not hold it.
int CVpUdptSendReq::alloc_subpiece_buf(uint32_t piece, uint32_t offset) {
  std::lock_guard lock(m_mutex);
  auto it = rcvd_subpiece_map_.find(get_subpiece_idx(piece, offset));
  if (it == rcvd_subpiece_map_.end()) return -1;
  return give_room(it->second) ? 0 : -1;
}

bool CVpUdptSendReq::give_room(rcvd_subpiece_cell& cell) {
  // Only room, a spent buffer where one was given back: the bytes are
  // appended as the minipieces arrive (in order, as a rule), so the buffer
  // is not zero-filled first.
  if (cell.subpiece_buf_ptr_.capacity() == 0 && cell.length > 0)
    cell.subpiece_buf_ptr_ = CVpSubpieceBuffers::take(static_cast<size_t>(cell.length));
  // Capacity and not size tells whether a buffer is held, since one with room may still have no
  // bytes in it.
  return cell.subpiece_buf_ptr_.capacity() != 0;
}

void CVpUdptSendReq::save_minipiece(const uint8_t* data, int32_t length, uint32_t piece,
                                    uint32_t offset, uint32_t midx) {
  std::lock_guard lock(m_mutex);
  auto it = rcvd_subpiece_map_.find(get_subpiece_idx(piece, offset));
  if (it == rcvd_subpiece_map_.end()) return;
  store_minipiece(it, data, length, midx);
}

void CVpUdptSendReq::store_minipiece(cell_iterator it, const uint8_t* data, int32_t length,
                                     uint32_t midx) {
  const uint64_t k = it->first;
  // The key holds the offset in its high 32 bits and the piece in its low 32; return_finished
  // splits it the same way. Both must agree with get_subpiece_idx.
  const auto piece = static_cast<uint32_t>(k);
  const auto offset = static_cast<uint32_t>(k >> 32);
  rcvd_subpiece_cell& cell = it->second;
  // Computed in 64 bits because midx comes from the peer and the product could pass 32 bits. In a
  // cell of 16384, midx 12 starts at 16200 and must bring 184 bytes, while midx 13 would start at
  // 17550 and is ignored.
  const int64_t start = static_cast<int64_t>(midx) * kMinipieceSize;
  if (start >= cell.length) return;
  const int64_t expected = std::min<int64_t>(kMinipieceSize, cell.length - start);
  std::vector<uint8_t>& buffer = cell.subpiece_buf_ptr_;
  // Only the exact length is accepted, since the byte count decides when the sub-piece is whole.
  // The capacity test means the writes below never reallocate, and that save_minipiece stores
  // nothing until the cell has been given room.
  if (length != expected || buffer.capacity() < static_cast<size_t>(cell.length)) return;
  // The buffer holds the bytes up to the furthest minipiece stored; one
  // arriving beyond that leaves a gap (zeroes) for those still missing.
  const auto at = static_cast<size_t>(start);
  if (buffer.size() < at) buffer.resize(at);
  // With 1350 bytes held, midx 3 first grows the buffer to 4050 and is then appended, making 5400;
  // midx 1, arriving later, is copied into the gap.
  if (buffer.size() == at) {
    buffer.insert(buffer.end(), data, data + length);
  } else {
    if (buffer.size() < at + static_cast<size_t>(length))
      buffer.resize(at + static_cast<size_t>(length));
    std::copy_n(data, length, buffer.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // This is a plain sum with no record of which midx values are in, so a minipiece must reach this
  // point only once. Otherwise the total could match the length while a gap remains.
  cell.received += length;
  if (cell.received == cell.length) {
    udpt_dump("|piece finish|ip=%1%|idx=%2%|offset=%3%|", udpt::dotted(m_address), piece, offset);
    if (std::find(m_finished.begin(), m_finished.end(), k) == m_finished.end())
      m_finished.push_back(k);
  }
}

void CVpUdptSendReq::return_finished() {
  std::lock_guard lock(m_mutex);
  std::unique_ptr<CVpPerIOPkt> unit;
  // A buffer already in hand counts, because a skipped key leaves it for the next one. With no
  // buffer left, the finished keys wait for a later tick.
  while (!m_finished.empty() && (unit || !m_recv_buffers.empty())) {
    if (!unit) unit = take_receive_buffer();
    const uint64_t k = m_finished.front();
    m_finished.pop_front();
    auto it = rcvd_subpiece_map_.find(k);
    if (it == rcvd_subpiece_map_.end()) continue; // cancelled after it finished; keep the buffer
    // Only a whole sub-piece goes up: a cell still filling (asked again
    // after a cancel) waits for its own finish.
    if (it->second.received != it->second.length ||
        it->second.subpiece_buf_ptr_.size() != static_cast<size_t>(it->second.length))
      continue;
    CVmNode& node = unit->node;
    node.type = udpt::kNodePiece;
    node.set_w(0, static_cast<uint32_t>(k));
    node.set_w(1, static_cast<uint32_t>(k >> 32));
    node.set_payload(std::move(it->second.subpiece_buf_ptr_));
    // The window size in units of 13, rounded up: 64 gives 5.
    node.win_units = static_cast<uint32_t>((m_window.get_win_size() + 12) / 13);
    // With the cell gone, a new post for this sub-piece starts a fresh fetch instead of being
    // taken for a repeat.
    rcvd_subpiece_map_.erase(it);
    udpt_dump("|return sub_piece to up_layer|peer ip=%1%|idx=%2%|offset=%3%|",
              udpt::dotted(m_address), static_cast<uint32_t>(k), static_cast<uint32_t>(k >> 32));
    // Handed up, the buffer leaves `unit` empty: the next sub-piece takes another.
    m_set.complete(key(), 0, std::exchange(unit, nullptr), udpt::kCompleteRecv, m_sock);
  }
  // A buffer taken for a cancelled sub-piece and not used goes back first.
  if (unit) m_recv_buffers.push_front(std::move(unit));
}

int32_t CVpUdptSendReq::rcv_quantity(uint32_t piece, uint32_t offset) {
  std::lock_guard lock(m_mutex);
  auto it = rcvd_subpiece_map_.find(get_subpiece_idx(piece, offset));
  // -1 means that no fetch is open, whether never asked for, cancelled or already handed up; 0
  // means that one is open with nothing received.
  if (it == rcvd_subpiece_map_.end()) return -1;
  int32_t bytes = it->second.received;
  // Minipieces not yet processed count as progress too: 2700 bytes stored and one full minipiece
  // waiting give 4050.
  for (const auto& packet : m_received) {
    const minipece h = header_of(*packet);
    if (h.piece == piece && h.offset == offset)
      bytes += static_cast<int32_t>(packet->m_payload_length) - kHeader;
  }
  // Waiting copies of one minipiece, or minipieces of a wrong length, are
  // counted before they are checked; progress never passes the sub-piece.
  bytes = std::min(bytes, it->second.length);
  udpt_dump("|rcv minipiece bytes|idx=%1%|offset=%2%|bytes=%3%|", piece, offset, bytes);
  return bytes;
}

// Removes the sub-piece from every stage it may have reached: window, request queue, cell,
// finished list and received queue. Returns 0 even when nothing was found.
int CVpUdptSendReq::cancel(uint32_t piece, uint32_t offset, uint32_t length) {
  m_window.clear(piece, offset, length);
  udpt_dump("|peer cancel req|ip=%1%|idx=%2%|offset=%3%|non req num=%4%|cw size=%5%|",
            udpt::dotted(m_address), piece, offset, m_requests.size(), m_window.size());
  const uint64_t k = get_subpiece_idx(piece, offset);
  std::erase_if(m_requests, [&](const queued_request& q) {
    if (q.key != k) return false;
    const minireq_info r = minireq_info::read(q.packet->payload());
    udpt_dump("|cancel mini_req|idx=%1%|offset=%2%|midx=%3%|", r.piece, r.offset, r.midx);
    return true;
  });
  std::lock_guard lock(m_mutex);
  if (auto cell = rcvd_subpiece_map_.find(k); cell != rcvd_subpiece_map_.end()) {
    CVpSubpieceBuffers::give_back(std::move(cell->second.subpiece_buf_ptr_));
    rcvd_subpiece_map_.erase(cell);
  }
  // A finish still waiting for a receive buffer belongs to the cancelled
  // request: left here it would complete a later request of the same
  // sub-piece with this one's (empty) cell.
  m_finished.remove(k);
  // Left in the queue, these would be counted by rcv_quantity as progress of a later request for
  // the same sub-piece.
  std::erase_if(m_received, [&](const auto& p) {
    const minipece h = header_of(*p);
    if (h.piece != piece || h.offset != offset) return false;
    udpt_dump("|cancel req|idx=%1%|ofs=%2%|midx=%3%|", h.piece, h.offset, h.midx);
    return true;
  });
  return 0;
}
