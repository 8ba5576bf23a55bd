/*
 * Downloads pieces of a file from an HTTP server by byte-range GETs and paces them with token
 * buckets. Outbound, probe() works out how many requests the limits allow and asks the task for
 * them, send_node() puts them in m_queue, and send() turns them into text for the handler.
 * Inbound, receive() joins packets into m_buffer, parse() cuts whole answers out of it, and
 * on_partial_answer() writes the body and clears the matching request. Both directions share
 * m_queue, which holds sent requests until they are answered, and m_outstanding, which limits new
 * allocations. Failures only set m_state; a later do_run() reports them.
 */
#include "kernel/source/CVmHttpMSPeer.h"


#include <arpa/inet.h>

#include <algorithm>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/Peer/CVmPeerTaskInterface.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "kernel/common/VmNet.h"
#include "kernel/source/IVmHttpPeerTask.h"
#include "kernel/source/VmHttpAnswer.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
// Node type of a data request. Its words are w(0) the piece index, w(1) the offset inside that
// piece and w(2) the length in bytes.
constexpr int32_t kTypeSubpiece = 6;
} // namespace

// With m_pause_length still 0 the peer starts unpaused, whatever m_pause_start holds.
CVmHttpMSPeer::CVmHttpMSPeer(int32_t mode) : m_mode(mode), m_pause_start(now_ms() - 1000) {}

CVmHttpMSPeer::~CVmHttpMSPeer() = default;

void CVmHttpMSPeer::dump(int category, const std::string& text) const {
  if (dump_enabled(category)) dump_write(category, text);
}

void CVmHttpMSPeer::log(int id, const std::string& text) const {
  if (log_enabled(id)) log_write(id, text);
}

// Keeps only the low 32 bits, so the value can be negative and wraps. Compare two stamps through
// age32(), not directly.
int32_t CVmHttpMSPeer::now32() const { return static_cast<int32_t>(now_ms()); }

// The result stays right across the wrap: a stamp of -6 (4294967290 unsigned) read when now32() is
// 10 gives an age of 16. A stamp later than the clock gives a negative age, which the caller must
// handle.
int32_t CVmHttpMSPeer::age32(int32_t stamp) const {
  // In unsigned arithmetic: the signed difference overflows once the low 32
  // bits of the clock turn negative (a process up for 24.8 days).
  return static_cast<int32_t>(static_cast<uint32_t>(now32()) - static_cast<uint32_t>(stamp));
}

// Marks the peer failed and nothing more: the queue, the handler and the task stay in place until
// on_closed().
int32_t CVmHttpMSPeer::close_peer(int32_t reason) {
  dump(kDumpCategory, VM::format("[peer]ms close|peer=%1%|rate=%2%|reason=%3%|", to_text(), download_rate(), reason));
  log(m_log_ids.close, VM::format("%1%|%2%", to_short_text(), reason));
  m_state = kFailed;
  return kFailed;
}

// The mark starts at 57344 and drops by one for each full 10240 bytes received, so a peer that has
// delivered more ranks lower in value. After 1 MiB, 1048576 / 10240 is 102 and the mark is 57242.
// The snapshot changes only when keep is true.
uint32_t CVmHttpMSPeer::calc_marks_value(bool keep) {
  m_marks = static_cast<int32_t>(57344 - static_cast<int64_t>(m_meter.total_bytes() / 10240));
  if (keep) m_marks_snapshot = m_marks;
  return static_cast<uint32_t>(m_marks);
}

// Detaching with null leaves the last m_info_hash in place. build_request() puts that hash in the
// URL, so a task has to be attached before data requests are sent.
void CVmHttpMSPeer::attach_task(CVmPeerTaskInterface* task) {
  CVmHttpPeerBase::attach_task(task);
  if (task != nullptr) m_info_hash = task->get_pairid();
}

// Works on the caller's node before it is queued, because the stamp and the cleared sent flag must
// travel with it into m_queue. The scan covers sent and unsent nodes alike, so a range still
// waiting for its answer also counts as a duplicate.
int32_t CVmHttpMSPeer::take_request(CVmNode& node, int32_t type, const char* unit) {
  for (const CVmNode& queued : m_queue) {
    if (queued.type == type && queued.w(0) == node.w(0) && queued.w(1) == node.w(1) && queued.w(2) == node.w(2))
      return -1;
  }
  node.stamp_ms = now32();
  node.sent = 0;
  ++m_outstanding;
  ++m_request_total;
  dump(kDumpCategory, VM::format("[peer]add_request|peer=%1%|%2%=%3%|offset=%4%|len=%5%|", to_text(), unit,
                                 node.w(0), node.w(1), node.w(2)));
  return 0;
}

// Returns 1 when the node is queued. On -1 the node has not been moved from, so the caller still
// holds it intact. Nodes of other types skip both the duplicate check and the outstanding count.
int32_t CVmHttpMSPeer::send_node(CVmNode&& node) {
  if (node.type == kTypeSubpiece && take_request(node, kTypeSubpiece, "piece_idx") != 0) return -1;
  m_queue.push_back(std::move(node));
  return 1;
}

void CVmHttpMSPeer::return_to_grid(const CVmNode& node) {
  if (m_peer_task != nullptr) m_peer_task->return_request(node, *this);
}

// A type of -1 selects every node. Only data requests are handed back to the task; other nodes are
// simply erased.
int32_t CVmHttpMSPeer::drop_queued(int32_t type, int32_t) {
  for (auto it = m_queue.begin(); it != m_queue.end();) {
    if (type != -1 && it->type != type) {
      ++it;
      continue;
    }
    if (it->type == kTypeSubpiece) return_to_grid(*it);
    it = m_queue.erase(it);
  }
  return 0;
}

// Sets the rate of the bucket that consume() draws on for each GET, so it governs how fast this
// peer downloads. Zero is ignored and keeps the current rate.
void CVmHttpMSPeer::set_upload_rate(uint32_t rate) {
  if (rate == 0) return;
  dump(kDumpCategory,
       VM::format("[peer]set ms download rate|peer=%1%|rate=%2%|token=%3%|", to_text(), download_rate(), rate));
  m_bucket.set_rate(rate);
}

int32_t CVmHttpMSPeer::set_slide_win_time_out(uint32_t window, uint32_t timeout_ms) {
  m_window = static_cast<int32_t>(window);
  m_timeout = timeout_ms;
  return 0;
}

// Starts a pause of interval milliseconds from now; 0 ends a running pause. The pause only stops
// new allocations through free_request_slots(): requests already queued are still sent and answers
// still read.
int32_t CVmHttpMSPeer::set_time_interval(uint32_t interval) {
  dump(kDumpCategory, VM::format("[peer]ms set time interval|peer=%1%|interval=%2%|", to_text(), interval));
  m_pause_start = now_ms();
  m_pause_length = interval;
  return 0;
}

// The end is inclusive: a 500 ms pause begun at 1000 still holds at 1500 and is over at 1501.
bool CVmHttpMSPeer::paused() const {
  return m_pause_length != 0 && now_ms() <= m_pause_start + static_cast<int64_t>(m_pause_length);
}

std::string CVmHttpMSPeer::to_short_text() {
  return VM::format("%1%,%2%,%3%", m_link_node.peer.public_ip, m_req.hm_flag() ? 1 : 0, link_type());
}

// Can be negative when the window shrinks below what is in flight: window 4 with 6 outstanding
// gives -2. Callers must treat anything at or below zero as no room, as probe() does.
int32_t CVmHttpMSPeer::free_request_slots() {
  if (paused()) return 0;
  return m_window - m_outstanding;
}

uint32_t CVmHttpMSPeer::download_rate() {
  m_download_rate = static_cast<uint32_t>(m_meter.current_rate());
  return m_download_rate;
}

uint32_t CVmHttpMSPeer::max_download_rate() {
  m_max_download_rate = static_cast<uint32_t>(m_meter.max_rate());
  return m_max_download_rate;
}

void CVmHttpMSPeer::reset_link_node() {
  if (m_peer_task != nullptr) {
    m_peer_task->reset_candidate(m_link_node.peer.id.as_peer(), m_link_node.peer_type, m_link_node.priority);
  }
}

int32_t CVmHttpMSPeer::get_status(peer_kernel_info& record) {
  record.request_count = static_cast<uint32_t>(m_req.queued_count());
  record.window = static_cast<uint32_t>(m_req.window());
  record.flag_a = false;
  record.flag_b = true;
  record.connection_state = m_state;
  record.remote_completion = 1000;
  record.bitfield_received = true;
  record.peer_interested = true;
  record.sent_interested = true;
  record.sent_not_interested = false;
  record.unchoke_waited = false;
  record.peer_unchoked_us = true;
  record.live_handshake = true;
  return 0;
}

namespace {
} // namespace

// The four interest and unchoke fields are written only when the option is on, so the caller must
// have initialised the row.
int32_t CVmHttpMSPeer::get_detail(CVpPeerInfo& row) {
  const int32_t link = link_type();
  row.port = link == IVmPeer::kLinkTcp ? m_link_node.peer.tcp_port : m_link_node.peer.udp_port;
  row.ip = m_link_node.peer.public_ip;
  // Packs the link type and NAT type into one number: NAT type 3 on link value 1 becomes 3 + 100 +
  // 500 = 603.
  row.nat_type = static_cast<uint16_t>(m_link_node.peer.nat_type + 100 * link + 500);
  row.progress = 1000;
  row.download_rate = download_rate();
  row.upload_rate = 0;
  row.downloaded_kib = static_cast<uint32_t>(m_meter.total_bytes() >> 10);
  row.uploaded_kib = 0;
  row.mode = static_cast<uint32_t>(m_mode);
  // Item 205 (read once): a media server is always interesting and unchoked.
  static const bool s_detail = config_get_int(config_item::kEnablePeerInfoDetail) == 1;
  if (s_detail) {
    row.d_interest = 1;
    row.u_interest = 0;
    row.d_unchoke = 1;
    row.u_unchoke = 0;
  }
  row.d_reqs = static_cast<uint32_t>(m_req.queued_count());
  row.u_reqs = static_cast<uint32_t>(m_received.size());
  row.vendor = m_link_node.peer.id.version();
  row.location = m_link_node.peer.location;
  row.peer_download_rate = m_link_node.peer.download_rate * 8;
  row.peer_upload_rate = m_link_node.peer.max_upload_rate * 8;
  row.masks = static_cast<uint32_t>(m_marks);
  return 0;
}

void CVmHttpMSPeer::on_closed() {
  if (m_http_task != nullptr) m_http_task->remove_super_node();
  if (m_handler) m_handler->close();
  // Must come before attach_task(nullptr), since requests are handed back through the attached
  // task.
  drop_queued(kTypeSubpiece, 0);
  m_queue.clear();
  m_received.clear();
  attach_task(nullptr);
}

// Without a task bucket, m_open_bucket is topped up by its full capacity on each call, so that it
// does not become the limit.
uint64_t CVmHttpMSPeer::consume(uint64_t bytes) {
  CVPTokenBucket* task_bucket = m_peer_task != nullptr ? m_peer_task->download_bucket() : nullptr;
  if (task_bucket == nullptr) {
    m_open_bucket.refund(m_open_bucket.capacity());
    task_bucket = &m_open_bucket;
  }
  if (CVmGlobalRateLimit* limit = get_global_rate_limit()) return limit->consume_download(m_bucket, *task_bucket, bytes);
  if (task_bucket->consume(bytes) != bytes) return 0;
  if (m_bucket.consume(bytes) != bytes) {
    // The task bucket was charged first. It gets its tokens back when the peer bucket refuses, or
    // other peers of the task would lose budget for a request that was not sent.
    task_bucket->refund(bytes);
    return 0;
  }
  return bytes;
}

// Must pick the same buckets as consume() did, so that tokens return to where they were taken.
void CVmHttpMSPeer::refund(uint64_t bytes) {
  CVPTokenBucket* task_bucket = m_peer_task != nullptr ? m_peer_task->download_bucket() : nullptr;
  if (task_bucket == nullptr) task_bucket = &m_open_bucket;
  if (CVmGlobalRateLimit* limit = get_global_rate_limit()) {
    limit->refund_download(m_bucket, *task_bucket, bytes);
    return;
  }
  task_bucket->refund(bytes);
  m_bucket.refund(bytes);
}

void CVmHttpMSPeer::probe() {
  if (free_request_slots() <= 0) return;
  int32_t count = 0;
  // Takes real tokens to learn how many requests the limits allow now. If three units are granted
  // and the fourth is refused, count is 3 and the task is asked for up to three requests.
  while (count < kProbeMax && consume(kSubPieceSize) == kSubPieceSize)
    ++count;
  if (count == 0) return;
  dump(kDumpCategory,
       VM::format("[peer]allocate subpiece to peer|peer=%1%|rate=%2%|can_alloc=%3%|send_reqs=%4%|token=%5%|",
                  to_text(), download_rate(), !paused(), m_outstanding, count));
  if (m_peer_task != nullptr) m_peer_task->allocate_requests(*this, count, 0);
  // Everything taken above goes back, because send() charges each request again when it leaves.
  // Keeping the tokens here would charge every request twice.
  refund(static_cast<uint64_t>(count) * kSubPieceSize);
}

bool CVmHttpMSPeer::receive() {
  if (m_handler) m_handler->recv_pkt(m_received);
  if (m_received.empty()) return false;
  while (!m_received.empty()) {
    // This reference points into the front packet, so the packet may be popped only after its
    // bytes are appended.
    const std::vector<uint8_t>& bytes = m_received.front()->node.payload();
    m_buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    m_received.pop_front();
  }
  parse();
  return true;
}

std::string CVmHttpMSPeer::build_request(const CVmNode& node, bool& charge) {
  charge = false;
  if (node.type != kTypeSubpiece) return {};
  charge = true;
  const uint32_t piece = node.w(0);
  const uint32_t offset = node.w(1);
  const uint32_t length = node.w(2);
  const auto first = static_cast<int32_t>(piece * static_cast<uint32_t>(kPieceSize) + offset);
  // HTTP ranges include their last byte, hence the minus one: first 32768 with length 16384 asks
  // for bytes=32768-49151.
  const auto last = static_cast<int32_t>(static_cast<uint32_t>(first) + length - 1);
  const std::string path = m_grid != nullptr ? wstring_to_string(m_grid->get_file_path()) : std::string();
  std::string hash = m_info_hash.to_hex();
  std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string text = "GET /play/" + hash + "/" + path + " HTTP/1.1\r\n" + "Host: " + address_text() +
                           "\r\nConnection: Keep-Alive" + "\r\nRange: bytes=" + std::to_string(first) + "-" +
                           std::to_string(last) + "\r\n\r\n";
  dump(kDumpCategory,
       VM::format("add_req|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|hash_id=%6%|slide_window_start=%7%|", piece,
                  offset, to_text(), download_rate(), m_queue.size(), m_info_hash.to_hex(),
                  m_peer_task != nullptr ? m_peer_task->slide_window_start() : 0));
  log(m_log_ids.request_text, VM::format("%1%|%2%|%3%|%4%", to_short_text(), piece, offset, length));
  dump(kDumpCategory, VM::format("[peer]send_req|peer=%1%|idx=%2%|ofs=%3%|", to_text(), piece, offset));
  return text;
}

// Sent nodes stay queued with sent set to 1, so each later pass skips them until their answer
// arrives. The charge is one fixed kSubPieceSize per data request, whatever length the node asks
// for.
void CVmHttpMSPeer::send() {
  for (auto it = m_queue.begin(); it != m_queue.end();) {
    CVmNode& node = *it;
    if (node.sent == 0) {
      bool charge = false;
      // The charge is taken before the text is built; a refusal leaves the
      // node for a later step.
      if (node.type == kTypeSubpiece && consume(kSubPieceSize) != kSubPieceSize) {
        ++it;
        continue;
      }
      std::string text = build_request(node, charge);
      // Stamped again so that the age counts from sending and leaves out the time spent waiting
      // for tokens.
      node.stamp_ms = now32();
      auto unit = std::make_unique<CVpPerIOPkt>();
      unit->operation = CVpPerIOPkt::kSend;
      unit->node.type = node.type;
      unit->node.args() = node.args();
      unit->node.stamp_ms = node.stamp_ms;
      unit->node.set_payload(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      unit->length = text.size();
      log(m_log_ids.node_sent, VM::format("%1%|%2%", to_short_text(), node.type));
      if (m_handler) m_handler->send_pkt(std::move(unit));
      node.sent = 1;
    }
    if (leaves_queue_when_sent(node)) it = m_queue.erase(it);
    else ++it;
  }
}

// Checks only the front node, the one waiting longest. The age fits in 31 bits, at most
// 2147483647, so the initial timeout of 4294967295 never fires; a timeout takes effect once a
// smaller value is set.
void CVmHttpMSPeer::check_timeout() {
  if (m_queue.empty()) return;
  const CVmNode& front = m_queue.front();
  // Stamps keep the low 32 bits of the clock; a stamp from the future ages 0.
  const int64_t age = std::max<int64_t>(0, age32(front.stamp_ms));
  if (static_cast<uint64_t>(age) <= m_timeout) return;
  m_state = kTimedOut;
  dump(kDumpCategory, VM::format("[peer]ms timeout|peer=%1%|cmd=%2%|", to_text(), front.type));
  log(m_log_ids.timeout, VM::format("%1%|%2%", to_short_text(), download_rate()));
}

void CVmHttpMSPeer::on_out_of_step(int64_t total, int64_t position, int64_t wrong_byte) {
  log(m_log_ids.out_of_step, VM::format("%1%|%2%|%3%|%4%|%5%", m_received_count, position, wrong_byte,
                                        m_buffer.size(), m_stopwatch.elapsed()));
  dump(kDumpCategoryStream, VM::format("[live]ms_peer_recv_wrong|response_length=%1%|pos_wrong=%2%|wrong_byte=%3%|recv_buf=%4%",
                                       total, position, wrong_byte, m_buffer.size()));
}

// Handles as many complete answers as the buffer holds and leaves an incomplete tail for the next
// step. The views point into m_buffer, so handlers must not keep them: the erase at the end of
// each round invalidates them.
void CVmHttpMSPeer::parse() {
  namespace ha = VM::http_answer;
  while (true) {
    const std::string_view buffer(m_buffer);
    const auto end = ha::head_end(buffer);
    if (!end) {
      // A head that never ends is not an answer.
      if (m_buffer.size() > kMaxHead) {
        log(m_log_ids.parsed, VM::format("%1%|%2%", -1, std::string(buffer.substr(0, 300))));
        m_state = kFailed;
      }
      return;
    }
    const size_t head_end = *end;
    // A complete head can still be too long when it arrives in one large batch, so the cap is
    // checked here as well.
    if (head_end > kMaxHead) {
      m_state = kFailed;
      return;
    }
    const int64_t body_length = ha::content_length(buffer, head_end);
    // Without a usable length there is no way to tell where the next answer begins.
    if (body_length < 0) {
      m_state = kFailed;
      return;
    }
    // The 4 covers the blank line that ends the head. With head_end 200 and a 16384-byte body,
    // total is 16588.
    const auto total = static_cast<int64_t>(head_end + 4) + body_length;
    const auto size = static_cast<int64_t>(buffer.size());
    if (size < total) return;
    // One to three bytes beyond the answer are too few to compare with "HTTP", so the whole answer
    // waits for more data.
    if (size > total && size < total + 4) return;
    if (body_length != 0 && size > total && buffer.substr(static_cast<size_t>(total), 4) != "HTTP") {
      // The search starts at 4 to step over this answer's own "HTTP". With total 500 and the next
      // one found at 480, wrong is 20, a body that ended early; found at 510 it is -10, extra
      // bytes in between.
      const size_t next = buffer.find("HTTP", 4);
      const int64_t position = next == std::string_view::npos ? -1 : static_cast<int64_t>(next);
      const int64_t wrong = next == std::string_view::npos ? -1 : total - position;
      on_out_of_step(total, position, wrong);
      m_state = kFailed;
      return;
    }
    const int32_t status = ha::resp_code(buffer, head_end);
    const std::string_view body = buffer.substr(head_end + 4, static_cast<size_t>(body_length));
    log(m_log_ids.parsed, VM::format("%1%|%2%", status, m_outstanding));
    if (status == -1) {
      const std::string start(buffer.substr(0, 300));
      log(m_log_ids.parsed, VM::format("%1%|%2%", status, start));
      dump(kDumpCategoryStream, VM::format("[live]live_ms_resp_code|response_code=%1%|load_buf=%2%", status, start));
      m_state = kFailed;
      return;
    }
    if (status >= 300 && status <= 599) {
      if (!on_error_answer(status)) {
        m_last_error = kErrorHttpStatus;
        m_state = kFailed;
      }
    } else if (status == 206) {
      on_partial_answer(buffer, head_end, body);
    } else if (status == 200) {
      on_ok_answer(body);
    }
    m_buffer.erase(0, static_cast<size_t>(total));
  }
}

int32_t CVmHttpMSPeer::deliver(std::string_view body, uint32_t index, uint32_t offset, uint32_t length,
                               uint32_t report_piece) {
  // Never more than the body holds: a short body is written only as far as it goes.
  const auto write_length = static_cast<uint32_t>(std::min<size_t>(length, body.size()));
  int32_t result = -1;
  if (m_peer_task != nullptr && write_length > 0) {
    result = m_peer_task->write_subpiece(*this, reinterpret_cast<const uint8_t*>(body.data()), index, offset,
                                         write_length);
  }
  // Counts the whole body as received traffic, even when the write was refused or cut to the
  // range's length.
  m_meter.add_bytes(body.size(), 1);
  ++m_received_count;
  const int32_t front_age = m_queue.empty() ? 0 : age32(m_queue.front().stamp_ms);
  dump(kDumpCategory,
       VM::format("[peer]rcv_subpiece|idx=%1%|ofs=%2%|piece_idx=%3%|subpiece_idx=%4%|peer=%5%|rate=%6%|rq=%7%|"
                  "last_subpiece_time=%8%|result=%9%|",
                  index, offset, report_piece, (offset & kPieceMask) >> kSubPieceShift, to_text(), download_rate(), m_queue.size(),
                  front_age, result));
  if (m_outstanding > 0) --m_outstanding;
  return result;
}

// Skipping ahead treats earlier requests as unanswered, since pipelined answers come in request
// order. The match itself is not subtracted from m_outstanding here, because deliver() has already
// counted it.
void CVmHttpMSPeer::remove_through(std::list<CVmNode>::iterator match) {
  while (!m_queue.empty() && m_queue.begin() != match) {
    CVmNode& node = m_queue.front();
    if (node.type == kTypeSubpiece) {
      if (m_outstanding > 0) --m_outstanding;
      return_to_grid(node);
    }
    m_queue.pop_front();
  }
  if (match != m_queue.end()) m_queue.erase(match);
}

void CVmHttpMSPeer::on_partial_answer(std::string_view head, size_t head_end, std::string_view body) {
  const auto range = VM::http_answer::content_range(head, head_end);
  if (!range.valid) {
    // Without a readable range the bytes have no place in the task: nothing
    // is written, and the queue goes back as for an answer that matches none.
    remove_through(m_queue.end());
    return;
  }
  // Splits the absolute position back into piece and offset, the reverse of the sum in
  // build_request(), so that the result can be compared with the queued words.
  const auto first = static_cast<uint64_t>(range.first);
  const auto piece = static_cast<uint32_t>(first >> kPieceShift);
  const auto offset = static_cast<uint32_t>(first & kPieceMask);
  const auto length = static_cast<uint32_t>(range.last - range.first + 1);
  // Delivery comes first and lowers m_outstanding by one. With A, B and C queued and an answer for
  // C, the count goes from 3 to 2 here, then to 0 as remove_through() hands back A and B and
  // erases C.
  deliver(body, piece, offset, length, piece);
  auto match = std::find_if(m_queue.begin(), m_queue.end(), [&](const CVmNode& node) {
    return node.type == kTypeSubpiece && node.w(0) == piece && node.w(1) == offset && node.w(2) == length;
  });
  if (match != m_queue.end()) {
    log(m_log_ids.matched_short, VM::format("%1%|%2%", to_short_text(), 6));
    log(m_log_ids.matched, VM::format("%1%|%2%|%3%|%4%|%5%|%6%", to_short_text(), piece, first, download_rate(),
                                      m_queue.size(), age32(match->stamp_ms)));
  }
  // When nothing matched, match is the end iterator and the whole queue goes back; the check for a
  // positive count keeps m_outstanding from dropping below zero.
  remove_through(match);
}

// The order lets requests allocated by probe() be sent in the same step and reach the handler
// before its execute() runs. A failure during the step still returns 0; the next call returns -1.
int32_t CVmHttpMSPeer::do_run(int32_t*, int32_t) {
  if (m_state == kFailed || m_state == kTimedOut) return -1;
  probe();
  receive();
  send();
  check_timeout();
  if (m_handler && m_handler->execute() == -1) {
    m_state = kFailed;
    dump(kDumpCategory, VM::format("[peer]ms net error|peer=%1%|", to_text()));
    log(m_log_ids.net_error, VM::format("%1%|%2%", to_short_text(), download_rate()));
  }
  return 0;
}
