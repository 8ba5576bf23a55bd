/*
 * Carries out the request side of a peer's work step and the token accounting under it.
 * process_req_queue drives the step: it checks for a time-out, lets the live or on-demand
 * allocator ask the task for requests, then walks the send queue and sends what the window and the
 * tokens allow. The allocators take tokens only to size what they ask for and hand them back, and
 * the walk charges again at sending. m_paid_this_pass and m_prepaid_requests carry that payment
 * state into send_req_fast and are cleared when the walk ends. For media servers and hm peers,
 * adjacent requests collect in a MergeRun that lives for one walk.
 */
#include "kernel/Peer/CVmPeerWithQueue.h"

#include <algorithm>

#include "kernel/CVPTokenBucket.h"
#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int32_t kFirstRequestEvent = 3;
// Added on top of the window's own time-out before a sent request is given back to the task.
constexpr int64_t kStaleExtraMs = 8000;
constexpr uint32_t kPeerWithQueueSeedOffset = 800000;
constexpr uint32_t kPeerWithQueueFarSeedOffset = 1000000;
constexpr int kSentLog = 1;
constexpr int kSentSeedLog = 16;
constexpr int kSentFarSeedLog = 18;
constexpr int kMergedLog = 33;
constexpr int kSentHeadLog = 84;


int no_token_end_pos() {
  // The static is filled on the first call, so a later change of the setting is not seen by this
  // process.
  static const int s_value = config_get_int(config_item::kSlideWindowNotokenEndPos);
  return s_value;
}

bool peer_with_queue_is_request(int32_t type) {
  return type == peer_msg::kRequest || type == peer_msg::kMp4Request;
}

} // namespace

int32_t CVmPeerWithQueue::free_request_slots() {
  return interval_elapsed() ? m_req.free_slots() : 0;
}

int32_t CVmPeerWithQueue::send_mp4_heads(const std::vector<MP4HeadInfo>&) { return -1; }

void CVmPeerWithQueue::send_now(const CVmNode& node) { send_pkt(velmorin::fill_io_pkt(node)); }

void CVmPeerWithQueue::send_now(CVmNode&& node) {
  send_pkt(velmorin::fill_io_pkt(std::move(node)));
}

// --- tokens ---

uint64_t CVmPeerWithQueue::take_tokens(Direction direction, uint64_t bytes) {
  const bool down = direction == Direction::kDownload;
  CVPTokenBucket& own = down ? m_download_bucket : m_upload_bucket;
  CVPTokenBucket* task = nullptr;
  // Without a task this stays null and only the peer's own bucket is charged below.
  if (m_task != nullptr) task = down ? m_task->download_bucket() : m_task->upload_bucket();
  CVmGlobalRateLimit* limit = get_global_rate_limit();
  if (limit != nullptr && task != nullptr) {
    return down ? limit->consume_download(own, *task, bytes)
                : limit->consume_upload(own, *task, bytes);
  }
  // Without the arbiter the two buckets are charged one after the other, the task's first. If the
  // peer's own bucket then falls short, the task's share is refunded, so a failed take leaves
  // neither bucket charged.
  if (task != nullptr && task->consume(bytes) != bytes) return 0;
  if (own.consume(bytes) != bytes) {
    if (task != nullptr) task->refund(bytes);
    return 0;
  }
  return bytes;
}

// Picks its buckets by the same tests as take_tokens. The two must stay in step, or a refund would
// reach a bucket that was not charged.
void CVmPeerWithQueue::give_tokens(Direction direction, uint64_t bytes) {
  if (bytes == 0) return;
  const bool down = direction == Direction::kDownload;
  CVPTokenBucket& own = down ? m_download_bucket : m_upload_bucket;
  CVPTokenBucket* task = nullptr;
  if (m_task != nullptr) task = down ? m_task->download_bucket() : m_task->upload_bucket();
  CVmGlobalRateLimit* limit = get_global_rate_limit();
  if (limit != nullptr && task != nullptr) {
    if (down) {
      limit->refund_download(own, *task, bytes);
    } else {
      limit->refund_upload(own, *task, bytes);
    }
    return;
  }
  own.refund(bytes);
  if (task != nullptr) task->refund(bytes);
}

void CVmPeerWithQueue::return_download_tokens(uint64_t bytes) {
  give_tokens(Direction::kDownload, bytes);
}

void CVmPeerWithQueue::return_upload_tokens(uint64_t bytes) {
  give_tokens(Direction::kUpload, bytes);
}

uint64_t CVmPeerWithQueue::acquire_upload_tokens() {
  // The charge covers the sub-piece and its header: 16384 + 15 = 16399.
  return take_tokens(Direction::kUpload, kUploadTokens) == kUploadTokens ? kUploadTokens : 0;
}

// All or nothing: four sub-pieces ask for 4 * 16384 = 65536 tokens, and a shortfall gives 0, not
// 3. A count of zero or less touches no bucket.
int32_t CVmPeerWithQueue::take_subpiece_run(int32_t n) {
  if (n <= 0) return 0;
  const uint64_t bytes = uint64_t(n) * kSubPieceSize;
  return take_tokens(Direction::kDownload, bytes) == bytes ? n : 0;
}

int32_t CVmPeerWithQueue::acquire_request_token(int32_t type) {
  if (type != peer_msg::kRequest) return 1;
  // Prepaid tokens already left the buckets in process_req_queue, so spending one only lowers the
  // count. The buckets are asked once none is left.
  if (m_prepaid_requests > 0) {
    --m_prepaid_requests;
    return 1;
  }
  return take_tokens(Direction::kDownload, kSubPieceSize) == kSubPieceSize ? 1 : 0;
}

namespace {

// The setting, read once; a value outside 1..256 keeps the default.
int32_t requests_per_step() {
  static const int32_t s_value = [] {
    const long long v =
        VM::setting_int("peer_requests_per_step", CVmPeerWithQueue::kRequestsPerPass);
    // The range is checked on the wide value before it is narrowed: 256 is kept, while 0 or 257
    // gives 4.
    return v >= 1 && v <= 256 ? static_cast<int32_t>(v) : CVmPeerWithQueue::kRequestsPerPass;
  }();
  return s_value;
}

// A paced media server's batch (setting "media_server_batch") and its one
// pause (setting "media_server_pause_ms"), read once; a value out of range
// keeps the default.
int32_t wide_batch() {
  static const int32_t s_value = [] {
    const long long v = VM::setting_int("media_server_batch", CVmPeerWithQueue::kWideRequestsPerPass);
    return v >= 1 && v <= 1024 ? static_cast<int32_t>(v) : CVmPeerWithQueue::kWideRequestsPerPass;
  }();
  return s_value;
}

uint32_t media_server_pause_ms() {
  static const uint32_t s_value = [] {
    const long long v = VM::setting_int("media_server_pause_ms", CVmPeerWithQueue::kMediaServerSleepMs);
    // Zero is accepted here, unlike in the two batch settings.
    return v >= 0 && v <= 60000 ? static_cast<uint32_t>(v) : CVmPeerWithQueue::kMediaServerSleepMs;
  }();
  return s_value;
}

} // namespace

// The result has three meanings for allocate_vod_requests: above 0 is the number of sub-pieces
// paid for, 0 means the buckets are dry (which may still lead to token-free requests), and -1
// means no requests at all in this pass. Only a paced peer gets -1.
int32_t CVmPeerWithQueue::acquire_download_tokens() {
  int32_t n = requests_per_step();
  const bool paced = wide_peer() && m_task != nullptr && m_task->pacing_mode_2();
  if (paced) {
    // A paced peer starts its next batch only when get_req() is back at 0, so batches do not
    // overlap.
    if (get_req() > 0) return -1;
    n = wide_batch();
  }
  // All n in one take where the buckets hold them (the usual case), else one
  // at a time until a bucket runs dry.
  int32_t taken = n > 1 ? take_subpiece_run(n) : 0;
  // Runs only after the single take failed or was not tried. With n = 4 and tokens for two
  // sub-pieces, the take of 65536 fails, two single takes succeed and the result is 2.
  while (taken < n && take_tokens(Direction::kDownload, kSubPieceSize) == kSubPieceSize)
    ++taken;
  if (!paced) return taken;

  // A paced media server gets a whole batch or nothing.
  if (taken == 0) return -1;
  // For example, 10 of 16 sub-pieces puts 10 * 16384 = 163840 tokens back and ends the attempt.
  if (taken < n) {
    return_download_tokens(uint64_t(taken) * kSubPieceSize);
    return -1;
  }
  // A further bucket that only paced peers pay into. If it cannot cover the whole batch, both
  // charges are undone. After a success its charge stays, because the callers' refund names only
  // the peer's and the task's bucket.
  VM::flux_bucket* second = m_task->second_download_bucket();
  if (second == nullptr) return taken;
  int32_t granted = 0;
  while (granted < n && second->consume(kSubPieceSize) == kSubPieceSize)
    ++granted;
  if (granted < n) {
    second->refund(uint64_t(granted) * kSubPieceSize);
    return_download_tokens(uint64_t(taken) * kSubPieceSize);
    return -1;
  }
  return taken;
}

// --- allocation ---

void CVmPeerWithQueue::sleep_some_time() {
  if (!wide_peer()) return;
  const bool paced = m_task != nullptr && m_task->pacing_mode_2();
  // Acts only when the paced state changes: the interval is set once on entering and cleared once
  // on leaving. Calls in between leave it alone, so a pause is not restarted by every work step.
  if (!m_sleeping && paced) {
    m_sleeping = true;
    set_time_interval(media_server_pause_ms());
    if (peer_dump_on()) peer_dump(VM::format("sleep_some_time|peer=%1%|", to_text()));
  } else if (m_sleeping && !paced) {
    m_sleeping = false;
    set_time_interval(0);
  }
}

// Needs a task, which the caller has checked. m_paid_this_pass makes process_req_queue skip the
// prepayment and send_req_fast skip the token check for the whole walk that follows, not just for
// these three requests. The tokened flag is off only around the task's allocation and must be set
// again afterwards.
int32_t CVmPeerWithQueue::allocate_fast_peer_request() {
  set_tokened(false);
  m_task->allocate_requests(*this, kFastPeerRequests,
                            link_type() == CVmPerHandlePkt::kLinkUdpt ? m_minipiece_interval : 0);
  set_tokened(true);
  m_paid_this_pass = true;
  return 0;
}

int32_t CVmPeerWithQueue::allocate_vod_requests() {
  if (m_task == nullptr) return 0;
  // Comes before the slot check because free_request_slots answers 0 while the request interval
  // has not elapsed.
  if (remote_unchoked_us() && global_info().net_type() != kNetMobile) sleep_some_time();
  if (!remote_unchoked_us() || free_request_slots() <= 0) return 0;

  // Tokens for "peer_requests_per_step" sub-pieces (4; 16 for a paced media
  // server): the task is asked for that many, whatever room the window has.
  const int32_t n = acquire_download_tokens();
  // A paced peer that may not start a batch leaves here, so it never reaches the token-free path
  // below.
  if (n < 0) return 0;
  const uint32_t interval = link_type() == CVmPerHandlePkt::kLinkUdpt ? m_minipiece_interval : 0;
  if (n > 0) {
    m_paid_this_pass = false;
    const char* text = "[allocate peer sub piece]|peer=%1%|piece_num=%2%|";
    bool allocate = true;
    if (!is_super_node() && m_upload_level < kLevelMiddle) {
      // A slow or overtaken peer waits 5 s before it is tried again.
      const auto since = static_cast<uint64_t>(now_ms() - m_level_time);
      // The difference is compared unsigned: a level time later than now wraps to a huge value and
      // ends the hold instead of prolonging it. At exactly 5000 ms the peer is raised to the
      // middle level and gets requests in this same pass.
      if (since < static_cast<uint64_t>(kSlowLevelHoldMs)) {
        allocate = false;
        text = "[slow peer]|peer=%1%|piece_num=%2%|";
      } else {
        set_upload_level(kLevelMiddle, -1);
        text = "[slow peer to middle peer]|peer=%1%|piece_num=%2%|";
      }
    }
    if (allocate) m_task->allocate_requests(*this, n, interval);
    if (peer_dump_on()) peer_dump(VM::format(text, to_text(), n));
    // The allocation only measured what the buckets allow: each request pays
    // its own token when it is sent.
    return_download_tokens(uint64_t(n) * kSubPieceSize);
    return 0;
  }

  // Reached only with n == 0, when the buckets could not pay for one sub-piece. A fast peer or a
  // media server may still get a few requests without tokens, either near the start of the window
  // or when the task runs below its target rate.
  if (m_task->piece_cache_full()) return 0;
  const uint32_t start = m_task->slide_window_start();
  const int64_t t = get_last_sub_piece_time();
  // No sub-piece yet (-1) counts as at most 1000 ms.
  const bool fast = t <= 1000 && (is_super_node() || is_fast_peer());
  if (!fast) return 0;
  const char* text =
      "[no tokens when allocate request]|peer=%1%|piece_num=%2%|slide_window_start=%3%|";
  if (start < static_cast<uint32_t>(no_token_end_pos())) {
    allocate_fast_peer_request();
    text = "[allocate fastest peer subpiece when "
           "begin]|peer=%1%|piece_num=%2%|slide_window_start=%3%|";
  } else {
    const bool stable = is_live() || !m_task->is_download_unstable(0);
    const uint32_t target = m_task->rate_target();
    // Both comparisons are strict. With a rate of 300, a target of 500 and a limit of 1000 the
    // requests are allocated; with a limit of 500 they are not.
    if (stable && m_task->download_rate() < target &&
        target < global_info().download_rate_limit()) {
      allocate_fast_peer_request();
      text = "[allocate fast peer when slow rate]|peer=%1%|piece_num=%2%|slide_window_start=%3%|";
    }
  }
  if (peer_dump_on()) peer_dump(VM::format(text, to_text(), n, start));
  return 0;
}

int32_t CVmPeerWithQueue::allocate_live_requests() {
  if (m_task == nullptr || !has_flag(kBitfieldArrived)) return 0;
  // Both 0 and -1 mean that nothing is asked for. As in the on-demand case the tokens only size
  // the allocation and go back at once, and the walk charges each request when it is sent.
  const int32_t n = acquire_download_tokens();
  if (n > 0) {
    m_task->allocate_requests(*this, n,
                              link_type() == CVmPerHandlePkt::kLinkUdpt ? m_minipiece_interval : 0);
    return_download_tokens(uint64_t(n) * kSubPieceSize);
  }
  return 0;
}

// --- sending ---

int32_t CVmPeerWithQueue::process_req_queue() {
  // A time-out takes the place of the whole pass, so neither allocation nor the walk below runs.
  if (m_req.timed_out()) return handle_bit_time_out();

  if (m_task != nullptr && remote_unchoked_us() && m_prefile.json_size_known() &&
      !m_task->has_file_type(1)) {
    m_task->fetch_json_description(*this, m_prefile.json_size());
    m_prefile.set_json_wanted();
  }
  if (is_live()) {
    allocate_live_requests();
  } else {
    allocate_vod_requests();
  }

  // The requests this walk can send pay in one take where the buckets hold
  // them all; otherwise each pays on its own, as the walk reaches it.
  if (!m_paid_this_pass) {
    // With 6 unsent requests, a window of 8 and 5 in flight, min(6, 3) = 3 are prepaid with 49152
    // tokens. A full or overfull window gives zero or less and prepays nothing; a single request
    // pays as it is reached, since one take is needed either way.
    const int32_t sendable = std::min(m_req.unsent(), m_req.window() - m_req.in_flight());
    if (sendable > 1) m_prepaid_requests = take_subpiece_run(sendable);
  }
  MergeRun run;
  bool stale = false;
  const int64_t now = now_ms();
  for (auto it = m_send_queue.begin(); it != m_send_queue.end();) {
    // Other messages need neither tokens nor window room and leave the queue as they are sent.
    // Requests stay in it after sending, because the time-out check here and the do-not-have
    // handlers look them up there.
    if (!peer_with_queue_is_request(it->type)) {
      if (peer_dump_on())
        peer_dump(VM::format("[peer]send msg|peer=%1%|cmd=%2%|", to_text(), it->type));
      send_now(std::move(*it));
      it = m_send_queue.erase(it);
      continue;
    }
    // A request that finds no room or no token stays unsent for a later pass. The walk goes on
    // past it, so messages queued behind it are not held up.
    if (it->sent == CVmPeerReqMgmt::kNotSent) {
      if (m_req.has_room()) send_req_fast(run, *it);
      ++it;
      continue;
    }
    const int64_t time_out = m_req.get_time_out();
    // The stamp is a 32-bit time, so the clock is cut to the same width before subtracting. With a
    // time-out of 4000 ms a request is given back once its age passes 12000 ms. MP4 head requests
    // and requests to media servers or hm peers are not given back here.
    const auto age = static_cast<uint32_t>(static_cast<int32_t>(now) - it->stamp_ms);
    // An unset time-out (-1) still gives a request back after 8 s.
    if (it->type == peer_msg::kRequest && !wide_peer() &&
        age > static_cast<uint64_t>(time_out + kStaleExtraMs)) {
      // The task must get the request before the erase destroys the node. The request count, the
      // in-flight count and the window then each drop by one, so the lost request no longer holds
      // a slot.
      release_stale_request(*it);
      it = m_send_queue.erase(it);
      add_req_counter(-1);
      m_req.sub_in_flight(1);
      m_req.shrink_window(1);
      stale = true;
      continue;
    }
    ++it;
  }
  // The last run has no following request to push it out. Without this flush its requests would be
  // marked as sent but never leave.
  if (!run.empty()) send_merge_req(run.type, run.index, run.start, run.end);
  // Prepaid tokens can be left over, for instance because MP4 head requests spend none. They go
  // back here, since the count does not carry into the next pass.
  if (m_prepaid_requests > 0) return_download_tokens(uint64_t(m_prepaid_requests) * kSubPieceSize);
  m_prepaid_requests = 0;
  m_paid_this_pass = false;
  // When giving back stale requests has emptied the peer's request count, the peer is treated as
  // timed out.
  if (stale && req_counter() == 0) handle_bit_time_out();
  return 0;
}

// Only logs and hands the request to the task; the caller must erase the node and correct the
// counters.
void CVmPeerWithQueue::release_stale_request(const CVmNode& node) {
  if (peer_dump_on()) {
    peer_dump(VM::format(
        "[subpiece request time out]|unexpect req time out|peer=%1%|dldpeer=%2%|reqs=%3%|idx=%4%|"
        "ofs=%5%|timeout=%6%|",
        to_text(), m_task != nullptr ? m_task->download_peer_count() : 0, get_req(), node.w(0),
        node.w(1), m_req.get_time_out()));
  }
  if (m_task != nullptr) m_task->return_request(node, *this);
}

int32_t CVmPeerWithQueue::send_req_fast(MergeRun& run, CVmNode& node) {
  const uint32_t index = node.w(peer_msg::kIndexWord);
  const uint32_t offset = node.w(peer_msg::kOffsetWord);
  // The token first, for a media server too (its traffic drains the peer,
  // task and global buckets); a media server goes without one only when
  // none is left.
  if (!m_paid_this_pass && acquire_request_token(node.type) == 0 && !is_super_node()) {
    if (peer_dump_on()) {
      peer_dump(VM::format(
          "process_req_queue failed to get token|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|", index,
          offset, to_text(), download_rate(), get_req()));
    }
    // The node is still unsent and untouched, so the next walk tries it again.
    return -1;
  }
  // Recorded as sent before merging: for a media server or hm peer the message itself may leave
  // only when the run breaks or the walk ends.
  m_req.send_req(node);
  m_req.add_sent(1);
  if (m_task != nullptr) m_task->record_milestone(kFirstRequestEvent);
  merge_req(run, node);
  if (peer_dump_on()) {
    peer_dump(VM::format("send_req_fast|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|slide_window_"
                         "start=%6%|reqtype=%7%|",
                         index, offset, to_text(), download_rate(), get_req(),
                         m_task != nullptr ? m_task->slide_window_start() : 0, node.type));
  }
  log_sent_request(node);
  return 0;
}

void CVmPeerWithQueue::log_sent_request(const CVmNode& node) {
  const uint32_t index = node.w(peer_msg::kIndexWord);
  const uint32_t offset = node.w(peer_msg::kOffsetWord);
  if (node.type == peer_msg::kMp4Request) {
    if (log_enabled(kSentHeadLog)) {
      log_write(kSentHeadLog,
                VM::format("%1%|%2%|%3%|%4%", to_short_text(), index, offset, node.w(2)));
    }
    return;
  }
  if (offset < kPeerWithQueueSeedOffset) {
    if (log_enabled(kSentLog)) {
      log_write(kSentLog,
                VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", index, offset, to_short_text(),
                           download_rate(), get_req(), instant_info_text(), m_address.priority));
    }
    return;
  }
  // The offset selects the log: below 800000 was handled above, 900000 goes to log 16, and 1000000
  // or more to log 18.
  const int id = offset < kPeerWithQueueFarSeedOffset ? kSentSeedLog : kSentFarSeedLog;
  if (log_enabled(id)) {
    log_write(id, VM::format("%1%|%2%|%3%|%4%|%5%", index, offset, to_short_text(), download_rate(),
                             get_req()));
  }
}

void CVmPeerWithQueue::merge_req(MergeRun& run, const CVmNode& node) {
  if (!wide_peer()) {
    send_now(node);
    return;
  }
  const auto index = static_cast<int32_t>(node.w(peer_msg::kIndexWord));
  const auto offset = static_cast<int32_t>(node.w(peer_msg::kOffsetWord));
  const auto length = static_cast<int32_t>(node.w(peer_msg::kLengthWord));
  // The end is exclusive, so a request continues the run when its offset equals it. A run of piece
  // 7 from 0 to 16384 followed by offset 16384 with length 16384 becomes 0 to 32768. A gap,
  // another piece or another type sends the run and starts a new one.
  if (!run.empty() && run.type == node.type && run.index == index && run.end == offset) {
    run.end += length;
    return;
  }
  if (!run.empty()) send_merge_req(run.type, run.index, run.start, run.end);
  run.type = node.type;
  run.index = index;
  run.start = offset;
  run.end = offset + length;
}

// Builds a fresh message for the whole range; the single requests it covers stay in the send
// queue.
void CVmPeerWithQueue::send_merge_req(int32_t type, int32_t index, int32_t start, int32_t end) {
  CVmNode merged(type);
  merged.set_w(peer_msg::kIndexWord, static_cast<uint32_t>(index));
  merged.set_w(peer_msg::kOffsetWord, static_cast<uint32_t>(start));
  merged.set_w(peer_msg::kLengthWord, static_cast<uint32_t>(end - start));
  send_now(merged);
  if (log_enabled(kMergedLog)) {
    log_write(kMergedLog,
              VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", to_short_text(), index, start, end - start,
                         download_rate(), m_task != nullptr ? m_task->rate_target() : 0,
                         global_info().download_rate_limit()));
  }
  if (peer_dump_on()) {
    peer_dump(VM::format("send_merge_req|peer=%1%|idx=%2%|ofs=%3%|len=%4%|type=%5%|", to_text(),
                         index, start, end - start, type));
  }
}
