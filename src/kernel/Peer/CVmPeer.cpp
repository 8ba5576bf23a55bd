/*
 * Keeps the state of one remote peer: its address, task, transport, rate limits and message
 * queues. Requests made for the task enter through send_node, wait in m_send_queue, and leave
 * through cancel_request or drop_queued; what the remote asked of this side is kept in
 * m_resp_queue. Each piece or mp4 request in the send queue is also counted in m_req and in the
 * request counter, so code that adds or removes one must keep all three in step. attach supplies
 * the info hash and the piece count, and so comes before requests.
 */
#include "kernel/Peer/CVmPeer.h"

#include <arpa/inet.h>

#include <atomic>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "kernel/Peer/CVmPeerTaskInterface.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "kernel/common/VmNet.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kPeerDump = 2;
constexpr uint32_t kSeedOffset = 800000;
constexpr uint32_t kFarSeedOffset = 1000000;
constexpr int64_t kLongTimeOut = 15000;
constexpr int64_t kMidTimeOut = 10000;
constexpr int64_t kSeedTimeOut = 5000;

// Atomic, so peers built on different threads get different serials; the first is 1.
std::atomic<uint64_t> s_serial{0};

int startup_percent() {
  // Read once, on the first call; a later change of the configuration is not seen.
  static const int s_value = config_get_int(config_item::kVmpStartupPercent);
  return s_value;
}

// The two types that add_req and add_req_mp4 count. Chunk and meta requests share the queue but
// are not counted, so they must stay out of this test.
bool is_request(int32_t type) { return type == peer_msg::kRequest || type == peer_msg::kMp4Request; }

// Messages that tell the remote this side's own standing (whether it may
// download from us, whether we want to download, what we hold). Nothing
// sends them again, so emptying the queue must not take them: an unchoke
// answered in the same step as our download was cancelled would otherwise
// never leave, and the remote would wait on a link we count as an upload.
bool carries_own_state(int32_t type) {
  switch (type) {
  case peer_msg::kChoke:
  case peer_msg::kUnchoke:
  case peer_msg::kInterested:
  case peer_msg::kNotInterested:
  case peer_msg::kHave:
  case peer_msg::kBitfield:
  case peer_msg::kHaveRange:
  case peer_msg::kLiveBitfield:
  case peer_msg::kLiveHave:
  case peer_msg::kLiveDoNotHave:
  case peer_msg::kDoNotHavePiece:
    return true;
  default:
    return false;
  }
}

// Our answers to the remote's requests: its download, which neither our
// giving up our own download nor its choke of us ends. A served sub-piece
// waits in the queue until the next step's send; taking it there (a choke
// that answers our not-interested arrives in that step) left the remote's
// request unanswered until its time-out, and on reliable UDP the transport,
// which had already handed the request up, never asked for it again.
bool answers_remote(int32_t type) {
  switch (type) {
  case peer_msg::kPiece:
  case peer_msg::kMp4Piece:
  case peer_msg::kChunkInfoResponse:
  case peer_msg::kSubfileSizeResponse:
  case peer_msg::kHeadsInfoResponse:
    return true;
  default:
    return false;
  }
}

} // namespace

// The times set in the past make a new peer look as if its interval began 1 second ago, its last
// interest was 120 seconds ago and its last choke 100 seconds ago.
CVmPeer::CVmPeer()
    : m_serial(++s_serial),
      m_interval_start(now_ms() - 1000),
      m_last_interest_time(now_ms() - 120000),
      m_handshake_recv_time(now_ms()),
      m_send_choke_time(now_ms() - 100000) {
  m_flags = 0;
  m_upload_bucket.set_rate(kUploadBucketRate);
}

CVmPeer::~CVmPeer() = default;

bool CVmPeer::peer_dump_on() { return dump_enabled(kPeerDump); }

void CVmPeer::peer_dump(const std::string& text) { dump_write(kPeerDump, text); }

int32_t CVmPeer::build_active_session(std::unique_ptr<CVpPerIOPkt>) { return 0; }

int32_t CVmPeer::query_rcv_quantity(int32_t, int32_t) { return 0; }

void CVmPeer::set_per_handle_pkt(std::shared_ptr<CVmPerHandlePkt> handler) { m_transport = std::move(handler); }

void CVmPeer::attach_task(CVmPeerTaskInterface* task) {
  // The grid offers the peers' face beside its own; anything else detaches.
  attach(dynamic_cast<IVmPeerTask*>(task));
}

// A null task only clears the pointer; the info hash, the bitfield and the live flag stay as they
// were.
void CVmPeer::attach(IVmPeerTask* task) {
  m_task = task;
  if (task == nullptr) return;
  if (task->task_kind() == IVmPeerTask::kKindLive) {
    m_live = true;
  } else if (m_bitfield.bit_total() == 0) {
    m_bitfield.init(task->piece_count());
  }
  m_info_hash = task->info_hash();
}

void CVmPeer::add_req_counter(int32_t delta) {
  // Computed as signed so that a negative delta lowers the counter.
  set_req_counter(static_cast<uint32_t>(static_cast<int32_t>(req_counter()) + delta));
}

void CVmPeer::add_resp_counter(int32_t delta) {
  set_resp_counter(static_cast<uint32_t>(static_cast<int32_t>(resp_counter()) + delta));
}

void CVmPeer::cancel_request(int32_t type, uint32_t index, uint32_t offset, uint32_t length, int32_t) {
  // For super nodes and hm peers a cancel does nothing at all, and a queued request stays queued.
  if (is_super_node() || is_hm_peer()) return;
  // Happens whether or not a matching request is found below.
  if (is_fast_peer() && m_task != nullptr) m_task->remove_fast_peer(*this);
  for (auto it = m_send_queue.begin(); it != m_send_queue.end(); ++it) {
    const bool match =
        (it->type == peer_msg::kRequest && type == peer_msg::kRequest && it->w(0) == index &&
         it->w(1) == offset && it->w(2) == length) ||
        (it->type == peer_msg::kMp4Request && type == peer_msg::kMp4Request && it->w(1) == offset);
    if (!match) continue;
    if (peer_dump_on()) {
      peer_dump(VM::format("cancel_request|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|cmd=%6%|", index, offset,
                           to_text(), download_rate(), get_req(), type));
    }
    // Must come before the erase, since it reads the node.
    m_req.remove(*it);
    if (it->sent >= 0 && it->sent <= 2) add_req_counter(-1);
    m_send_queue.erase(it);
    // Leaves at the first match; the iterator is no longer valid after the erase, so the loop
    // could not go on with it.
    return;
  }
}

// Each type has its own duplicate rule and accounting. The piece, mp4 and chunk requests answer 1
// when queued and -1 when the same request is already waiting; the meta request answers 0.
int32_t CVmPeer::send_node(CVmNode&& node) {
  switch (node.type) {
  case peer_msg::kMetaRequest: return add_req_meta(std::move(node));
  case peer_msg::kChunkInfoRequest: return add_chunk_req(std::move(node));
  case peer_msg::kRequest: return add_req(std::move(node));
  case peer_msg::kMp4Request: return add_req_mp4(std::move(node));
  default: return 1;
  }
}

int32_t CVmPeer::add_req(CVmNode&& node) {
  // Copied out because the node is moved into the queue before the time-out choice and the dump
  // need them.
  const uint32_t index = node.w(0);
  const uint32_t offset = node.w(1);
  for (const CVmNode& queued : m_send_queue) {
    // The length is part of the identity: the same index and offset with another length is queued
    // as a separate request.
    if (queued.type == peer_msg::kRequest && queued.w(0) == index && queued.w(1) == offset &&
        queued.w(2) == node.w(2)) {
      return -1;
    }
  }
  m_req.add_unsent(1);
  node.sent = CVmPeerReqMgmt::kNotSent;
  m_send_queue.push_back(std::move(node));
  add_req_counter(1);

  // An unset time-out (-1) read as unsigned is above every bound.
  const auto t = static_cast<uint64_t>(m_req.get_time_out());
  // Piece indexes above 20 lift a time-out below 16000 to 15000 ms, and indexes from 3 to 20 lift
  // one below 11000 to 10000. So index 25 with 5000 goes to 15000, while index 5 with 15000 keeps
  // it. Indexes 0 and 1 set 10000 whatever it was, and index 2 leaves it alone.
  if (index > 20 && t < 16000) {
    m_req.set_time_out(kLongTimeOut);
  } else if (index >= 3 && t < 11000) {
    m_req.set_time_out(kMidTimeOut);
  } else if (index == 0 || index == 1) {
    m_req.set_time_out(kMidTimeOut);
  }
  // Runs after the choice by index and so overrides it: index 25 at offset 900000 ends with 5000
  // ms. The higher bound is tested first because such offsets also pass the lower one; only 800000
  // to 999999 is reported to the task.
  if (offset >= kFarSeedOffset) {
    m_req.set_time_out(kSeedTimeOut);
  } else if (offset >= kSeedOffset) {
    if (m_task != nullptr) m_task->count_high_offset_request();
    m_req.set_time_out(kSeedTimeOut);
  }
  if (peer_dump_on()) {
    peer_dump(VM::format("add_req|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|is_tokened=%6%|slide_window_start=%7%|",
                         index, offset, to_text(), download_rate(), get_req(), m_req.is_tokened(),
                         m_task != nullptr ? m_task->slide_window_start() : 0));
  }
  return 1;
}

// Works like add_req, but a duplicate is recognised by head and offset without the length, and the
// time-out is left alone.
int32_t CVmPeer::add_req_mp4(CVmNode&& node) {
  const uint32_t head = node.w(0);
  const uint32_t offset = node.w(1);
  for (const CVmNode& queued : m_send_queue) {
    if (queued.type == peer_msg::kMp4Request && queued.w(0) == head && queued.w(1) == offset) return -1;
  }
  m_req.add_unsent(1);
  node.sent = CVmPeerReqMgmt::kNotSent;
  m_send_queue.push_back(std::move(node));
  add_req_counter(1);
  if (peer_dump_on()) {
    peer_dump(VM::format("add_req_mp4|head_idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|is_tokened=%6%|", head, offset,
                         to_text(), download_rate(), get_req(), m_req.is_tokened()));
  }
  return 1;
}

int32_t CVmPeer::add_chunk_req(CVmNode&& node) {
  for (const CVmNode& queued : m_send_queue) {
    // A chunk request is the same when its start and the low part of word 2, its length, agree. It
    // touches neither m_req nor the request counter.
    if (queued.type == peer_msg::kChunkInfoRequest && queued.w(0) == node.w(0) && queued.w_lo(2) == node.w_lo(2)) {
      return -1;
    }
  }
  const uint32_t start = node.w(0);
  const uint32_t length = node.w_lo(2);
  m_send_queue.push_back(std::move(node));
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]add_chunk_req|peer=%1%|start=%2%|len=%3%|rate=%4%|", to_text(), start, length,
                         download_rate()));
  }
  return 1;
}

// The node passed in is ignored and a new one is built around the info hash, so a task must have
// been attached first. There is no duplicate check: each call queues another request and reports
// again.
int32_t CVmPeer::add_req_meta(CVmNode&&) {
  CVmNode meta(peer_msg::kMetaRequest);
  meta.set_payload(m_info_hash.data(), VM::peer::kSize);
  m_send_queue.push_back(std::move(meta));
  if (peer_dump_on()) {
    peer_dump(VM::format("add_req_meta|peer=%1%|rate=%2%|rq=%3%|is_tokened=%4%|", to_text(), download_rate(),
                         get_req(), m_req.is_tokened()));
  }
  // Only the low 32 bits of the millisecond clock are kept.
  m_meta_request_time = static_cast<int32_t>(now_ms());
  const std::string record =
      VM::format("dt=ms_con&ih=%1%&msip=%2%&msct=%3%&rst=200&msf=0&tf=0&ridx=0&sws=0&tr=0&apc=0&tpc=0",
                 m_info_hash.to_hex(), htonl(m_address.peer.public_ip), m_address.peer.tcp_port);
  // The record is cut to 255 characters. The pointer refers to a temporary string that lasts only
  // until this call returns.
  report_record(record.substr(0, 255).c_str());
  return 0;
}

// Type -1 empties the queue except for this side's own state and the answers to the remote; any
// other value drops just that type, even a protected one. From a queue of a request, an mp4
// request, a piece and an unchoke, -1 leaves the piece and the unchoke.
int32_t CVmPeer::drop_queued(int32_t type, int32_t) {
  for (auto it = m_send_queue.begin(); it != m_send_queue.end();) {
    if (type == -1 ? carries_own_state(it->type) || answers_remote(it->type) : it->type != type) {
      ++it;
      continue;
    }
    if (is_request(it->type)) {
      // The task gets the request back so that it can be asked for elsewhere; this has to happen
      // while the node still exists.
      if (m_task != nullptr) m_task->return_request(*it, *this);
      add_req_counter(-1);
    }
    it = m_send_queue.erase(it);
  }
  // The window and the time-out start again, but requests that stayed in
  // the queue keep their counts: a kept request must still be sendable
  // (the sending side takes it from the not-sent count) and a kept sent
  // one still answerable.
  m_req.reset();
  // After a drop of type -1 both counts are 0, since neither kind of request is kept. They matter
  // when one type is dropped: removing only piece requests leaves the mp4 ones to be counted
  // again.
  int32_t unsent = 0;
  int32_t in_flight = 0;
  for (const CVmNode& node : m_send_queue) {
    if (!is_request(node.type)) continue;
    if (node.sent == CVmPeerReqMgmt::kNotSent) {
      ++unsent;
    } else {
      ++in_flight;
    }
  }
  m_req.add_unsent(unsent);
  m_req.add_in_flight(in_flight);
  return 0;
}

// Forgets what the remote asked for. The counter is set to 0 together with the queue it counts,
// and nothing is sent to the remote.
int32_t CVmPeer::drop_remote_requests(int32_t) {
  m_resp_queue.clear();
  set_resp_counter(0);
  return 0;
}

void CVmPeer::set_upload_rate(uint32_t rate) {
  // Zero means no change rather than a stop.
  if (rate == 0) return;
  m_upload_rate_value = rate;
  // The rate given here limits the download bucket; the upload bucket is set in
  // update_upload_rate.
  m_download_bucket.set_rate(rate);
  // A super node with a low rate still gets a bucket of at least the floor size.
  if (is_super_node() && rate < kMediaServerBucketFloor) m_download_bucket.set_capacity(kMediaServerBucketFloor);
}

uint32_t CVmPeer::remote_completion() const {
  // Guards the division while the bitfield has no size yet.
  if (m_bitfield.bit_total() == 0) return 0;
  // The share in thousandths, rounded down: 1 piece of 3 gives 333. The product is 64-bit because
  // set counts above 4294967 would overflow 32 bits.
  return static_cast<uint32_t>(uint64_t{m_bitfield.set_count()} * 1000 / m_bitfield.bit_total());
}

void CVmPeer::update_upload_rate(uint32_t rate) {
  if (rate == 0) return;
  // Held in 64 bits so that doubling a large rate cannot wrap.
  uint64_t used = rate;
  if (remote_completion() < static_cast<uint32_t>(startup_percent())) used *= 2;
  if (peer_dump_on()) {
    peer_dump(VM::format("[limit peer upload rate]peer_upload_rate|peer=%1%|upload_rate=%2%|", to_text(), used));
  }
  m_upload_bucket.set_rate(used);
}

int32_t CVmPeer::set_slide_win_time_out(uint32_t window, uint32_t timeout_ms) {
  m_req.set_window(static_cast<int32_t>(window));
  m_req.set_time_out(timeout_ms);
  return 0;
}

int32_t CVmPeer::set_time_interval(uint32_t interval) {
  const auto value = static_cast<int32_t>(interval); // -1 arrives as all bits set
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]set time interval|peer=%1%|interval=%2%|", to_text(), value));
  }
  // The interval starts again from now, even when its value has not changed.
  m_interval_start = now_ms();
  m_interval = value;
  return 0;
}

std::string CVmPeer::to_text() {
  // The address is stored in host byte order and turned to network order for ip_to_string;
  // to_short_text prints the stored number as it is.
  const peer_node& p = m_address.peer;
  return VM::format("ip:%1%,tcp port:%2%,udp port:%3%,ms:%4%,hm:%5%,sock:%6%", ip_to_string(htonl(p.public_ip)),
                    p.tcp_port, p.udp_port, is_super_node(), is_hm_peer(), link_type());
}

std::wstring CVmPeer::to_string() { return string_to_wstring(to_text()); }

std::string CVmPeer::to_short_text() {
  return VM::format("%1%,%2%,%3%", m_address.peer.public_ip, is_hm_peer(), link_type());
}

std::string CVmPeer::instant_info_text() const {
  return VM::format("%1%,%2%,%3%,%4%", m_remote_instant[10], m_remote_instant[11], m_remote_instant[8],
                    m_remote_instant[9]);
}

// Asks the meter anew on each call and keeps the answer in the cache slot, as the two rate methods
// after it do with slots of their own.
uint32_t CVmPeer::download_rate() {
  m_rate_cache[1] = m_download_meter.current_rate();
  return static_cast<uint32_t>(m_rate_cache[1]);
}

uint32_t CVmPeer::max_download_rate() {
  m_rate_cache[2] = m_download_meter.max_rate();
  return static_cast<uint32_t>(m_rate_cache[2]);
}

uint32_t CVmPeer::upload_rate() {
  m_rate_cache[4] = m_upload_meter.current_rate();
  return static_cast<uint32_t>(m_rate_cache[4]);
}

void CVmPeer::check_prefile(const VP_PEER_LINK_NODE& node) {
  // Stored first, because the version check and the dump text below read the peer from m_address.
  m_address = node;
  // Time since the node's last post, taken with the clock cut to 32 bits.
  m_stat.connect_ms = static_cast<int32_t>(static_cast<int32_t>(now_ms()) - node.last_post_ms);
  if (!m_address.peer.id.version_above_15() && !is_super_node()) {
    m_prefile.clear_prefile_flag(0);
    if (peer_dump_on()) peer_dump(VM::format("unable_download_prefile1|peer=%1%|", to_text()));
  }
}

// -1 stands for a peer without a transport.
int32_t CVmPeer::link_type() { return m_transport ? m_transport->transmit_type() : -1; }

int32_t CVmPeer::peer_category() {
  // Tested first, so a peer that is both kinds counts as a super node.
  if (is_super_node()) return 1;
  if (is_hm_peer()) return 2;
  return 3;
}

CVpBitField* CVmPeer::chunk_bitfield(uint32_t chunk) { return m_chunk_map.find(chunk); }

bool CVmPeer::has_chunk(uint32_t chunk) { return m_chunk_map.has_chunk(chunk); }

bool CVmPeer::has_chunk_piece(uint32_t chunk, uint32_t piece) { return m_chunk_map.has_chunk_piece(chunk, piece); }

// Tells the task to reset its candidate entry for this peer, under the type and priority it was
// linked with; without a task there is nothing to update.
void CVmPeer::reset_link_node() {
  if (m_task == nullptr) return;
  m_task->reset_candidate(m_address.peer.id.as_peer(), m_address.peer_type, m_address.priority);
}

bool CVmPeer::has_key_request(bool upload_side) const {
  if (m_task == nullptr) return false;
  // The upload side looks through the remote's requests, the other side through our own still in
  // the send queue. The flag passed to is_key_piece is the reverse of upload_side, so it is true
  // for our own download. Mp4 requests are not considered.
  const std::list<CVmNode>& queue = upload_side ? m_resp_queue : m_send_queue;
  for (const CVmNode& node : queue) {
    if (node.type == peer_msg::kRequest && m_task->is_key_piece(node.w(0), !upload_side)) return true;
  }
  return false;
}
