/*
 * Places the window of wanted pieces for on-demand playback and derives from it how eagerly the
 * task downloads. Play position changes, a new task and most finished pieces lead to
 * update_slide_window_start(), which picks a case, moves the window start, then computes the
 * status and finally applies it to the allocation unit and the rate limit. Key data is counted
 * separately, so that it can be fetched without moving the window. Settings are shared by all
 * contexts of the process, while the window and status belong to one context.
 */
#include "kernel/SingleThd/CVmMgmtContext.h"

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/IStrategy.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// A rate setting; a value that is not a positive number keeps the default.
uint64_t setting_rate(std::string_view name, uint64_t fallback) {
  const long long value = VM::setting_int(name, static_cast<long long>(fallback));
  return value > 0 ? static_cast<uint64_t>(value) : fallback;
}

constexpr uint32_t kUrgentSpan = 10;
constexpr int kMgmtContextDumpScheduling = 7;
constexpr int kLogWindow = 250;
constexpr uint32_t kRateLiftStart = 12;
constexpr uint32_t kKeyDataFloor = 9;
constexpr uint32_t kKeyDataCountFloor = 100;
constexpr uint64_t kFarAheadPieces = 32;

bool s_mgmt_context_loaded = false;
uint32_t s_window_length = 128;
uint32_t s_jitter = 64;

void load_settings() {
  if (s_mgmt_context_loaded) return;
  s_window_length = static_cast<uint32_t>(config_get_int(config_item::kVmpBitCountInSlideWindow));
  s_jitter = static_cast<uint32_t>(config_get_int(config_item::kJitterBufferLength));
  s_mgmt_context_loaded = true;
}

} // namespace

// Only drops the loaded mark. A context that already has a task keeps its window length until
// set_task() runs again, whereas the jitter length takes effect at the next window update.
void CVmMgmtContext::reload_settings() { s_mgmt_context_loaded = false; }

// Without a task the count is 0 and no piece counts as held, so a window update falls into case 7
// and places the window at 0.
uint32_t CVmMgmtContext::piece_count() { return task() != nullptr ? task()->get_piece_count() : 0; }

uint32_t CVmMgmtContext::first_missing_from(uint32_t index) {
  return task() != nullptr ? task()->first_missing_from(index) : 0;
}

bool CVmMgmtContext::has(uint32_t piece) { return task() != nullptr && task()->task_has_piece(piece); }

int32_t CVmMgmtContext::add_key_request(uint32_t index, uint32_t value, IStrategy* request_strategy) {
  return request_strategy->add_key_request(index, value, this);
}

int32_t CVmMgmtContext::allocate_requests(IVmPeer* peer, IStrategy* request_strategy, uint32_t count,
                                          uint32_t interval) {
  if (m_window_start == 0 && m_window_length == 0) update_slide_window_start(0);
  return CVmContextBase::allocate_requests(peer, request_strategy, count, interval);
}

void CVmMgmtContext::set_task(IForTask* face) {
  CVmContextBase::set_task(face);
  if (face == nullptr) return;
  // Must run before the copy below, since the window length comes from the shared setting. A null
  // face returns earlier and leaves the window as it was.
  load_settings();
  m_window_length = s_window_length;
  m_window_backward = m_window_start = first_missing_from(0);
  update_slide_window_start(m_window_start);
}

void CVmMgmtContext::set_playing_idx(uint32_t index) {
  m_previous_playing_idx = m_playing_idx;
  if (index == m_playing_idx) return;
  m_playing_idx = index;
  // The window start is passed as the index, which influences the case only while nothing is
  // playing.
  update_slide_window_start(m_window_start);
}

void CVmMgmtContext::set_play_status(int32_t value) {
  m_play_status = static_cast<uint32_t>(value);
  // The window stays where it is; the allocation unit and the rate throttle
  // follow the new status at the next window update.
  recompute_status();
}

int32_t CVmMgmtContext::set_key_data(uint32_t last, uint32_t count) {
  if (last <= kKeyDataFloor) return 0;
  m_key_last = last;
  m_key_count = count;
  m_key_missing = count;
  // Counts down from last and stops at piece 0, so a count larger than the file cannot wrap. With
  // last 100, count 5 and pieces 98 and 100 held, 3 remain missing.
  for (uint32_t k = 0; k < count && k <= last; ++k) {
    if (has(last - k) && m_key_missing > 0) --m_key_missing;
  }
  return 0;
}

int32_t CVmMgmtContext::on_piece_downloaded(uint32_t index) {
  // The key range excludes its lower bound: last 200 and count 5 cover 196 to 200. Such a piece
  // only lowers the missing count and leaves the window alone. Key data ending at piece 100 or
  // below goes on to the window update instead.
  if (m_key_last > kKeyDataCountFloor && m_key_last - m_key_count < index && index <= m_key_last) {
    if (m_key_missing > 0) --m_key_missing;
    return 0;
  }
  // A piece beyond the known key data means that the range is out of date, so it is read again
  // from the task before the window moves.
  if (m_key_last != 0 && index > m_key_last && task() != nullptr) {
    uint32_t last = 0;
    uint32_t count = 0;
    task()->get_key_data_range(m_window_start, last, count);
    set_key_data(last, count);
  }
  update_slide_window_start(index);
  return 0;
}

int32_t CVmMgmtContext::key_data_info(key_data_record& out) {
  // The range is half open: last 200 and count 5 give 196 to 201. With no key data set, both ends
  // are 1, which is empty.
  out.first = m_key_last - m_key_count + 1;
  out.end = m_key_last + 1;
  out.count = m_key_count;
  out.missing = m_key_missing;
  return 0;
}

bool CVmMgmtContext::is_key_data_piece(uint32_t index) {
  // The count test is needed because with a count of 0 the lower bound would be last + 1. The
  // 64-bit sum keeps the comparison from wrapping at the 32-bit limit.
  return m_key_count != 0 && static_cast<uint64_t>(m_key_last) - m_key_count + 1 <= index && index <= m_key_last;
}

void CVmMgmtContext::update_max_check_suc_idx(uint32_t index) {
  if (m_key_count != 0) {
    if (is_key_data_piece(index)) {
      // A verified key piece resets the maximum to 0 instead of raising it; otherwise a piece at
      // the end of the file would hide the progress of normal pieces.
      m_max_check_suc_idx = 0;
      return;
    }
    if (index > m_max_check_suc_idx) m_max_check_suc_idx = index;
    if (dump_enabled(kMgmtContextDumpScheduling)) {
      dump_write(kMgmtContextDumpScheduling,
                 VM::format("[max suc piece idx with key "
                            "data]|max_check_suc_idx_=%1%|check_suc_idx=%2%|key_data=%3%|",
                            m_max_check_suc_idx, index, m_key_last));
    }
    return;
  }
  if (index > m_max_check_suc_idx) m_max_check_suc_idx = index;
  if (dump_enabled(kMgmtContextDumpScheduling)) {
    dump_write(
        kMgmtContextDumpScheduling,
        VM::format("[max suc piece idx with key data]|max_check_suc_idx_=%1%|check_suc_idx=%2%|",
                   m_max_check_suc_idx, index));
  }
}

void CVmMgmtContext::set_read_fail_range(uint64_t first, uint64_t last) {
  m_read_fail_begin = first;
  m_read_fail_end = last;
  m_read_success = false;
}

bool CVmMgmtContext::is_fast_enough(IVmPeer* peer, IStrategy* request_strategy) {
  return request_strategy->is_fast_enough(peer);
}

void CVmMgmtContext::clear_fast_peers(IStrategy* request_strategy) { request_strategy->clear_fast_peers(); }

void CVmMgmtContext::update_fast_peer(IVmPeer* peer, IStrategy* request_strategy) {
  request_strategy->update_fast_peer(peer);
}

void CVmMgmtContext::erase_fast_peer(IVmPeer* peer, IStrategy* request_strategy) {
  request_strategy->erase_fast_peer(peer);
}

bool CVmMgmtContext::is_urgent_piece(uint32_t index) {
  const uint64_t i = index;
  return (i >= m_playing_idx && i < m_playing_idx + kUrgentSpan) || in_read_fail_range(i);
}

bool CVmMgmtContext::is_buffer_short(uint32_t count) {
  if (m_downloading_stable) return false;
  // Uses the first missing piece found by the latest window update. Playing at 40 with 45 missing
  // leaves 5 pieces, which is short for a count of 8 but not for 5.
  return count == 0 || m_playing_update_idx - m_playing_idx < count;
}

bool CVmMgmtContext::may_request_piece(uint32_t index) {
  const bool slow_status = m_status == 1 || m_status == 3 || m_status == 4;
  // The first comparison keeps pieces behind the play position from wrapping to a huge distance.
  // Playing at 10, piece 42 is far ahead and piece 41 is not. A mobile network lifts this limit
  // altogether.
  const bool far_ahead = index > m_playing_idx && index - m_playing_idx >= kFarAheadPieces;
  return !(global_info().net_type() != kNetMobile && slow_status && far_ahead);
}

// Moves only the two starts; the status and allocation unit keep their old values until the next
// window update.
void CVmMgmtContext::reset_window() { m_window_backward = m_window_start = first_missing_from(0); }

int32_t CVmMgmtContext::update_slide_window_start(uint32_t index) {
  load_settings();
  const uint32_t total = piece_count();
  m_playing_update_idx = first_missing_from(static_cast<uint32_t>(m_playing_idx));
  // The play position may lie past the last piece (a seek to the end): the
  // distance then counts as none rather than wrapping.
  const uint64_t ahead = m_playing_update_idx > m_playing_idx ? m_playing_update_idx - m_playing_idx : 0;
  int code = 0;
  // The order of the tests matters: key data and the end of the file win over a failed read, and
  // that wins over the distance. With a jitter length of 64, more than 64 pieces ahead gives 3,
  // fewer than 32 gives 4 and 32 to 64 gives 5.
  if (playing()) {
    if (is_key_data_piece(static_cast<uint32_t>(m_playing_update_idx))) code = 8;
    else if (m_playing_update_idx >= total) code = 7;
    else if (!m_read_success) code = 6;
    else if (ahead > s_jitter) code = 3;
    else if (ahead < s_jitter / 2) code = 4;
    else code = 5;
  } else {
    // An index within five pieces of the end counts as finished going forward: with 100 pieces
    // this holds from index 95.
    if (static_cast<uint64_t>(index) + 5 >= total) code = 7;
    else if (ahead > s_jitter) code = 1;
    else code = 2;
  }
  m_window_backward = first_missing_from(m_window_backward);
  switch (code) {
  case 1:
  case 3:
    // Enough is buffered, so the window goes back to the earliest hole after the backward start.
    m_window_start = m_window_backward;
    m_downloading_stable = true;
    break;
  case 2:
    m_window_start = first_missing_from(m_window_start);
    m_downloading_stable = false;
    break;
  case 4:
  case 6:
    // Playback is about to run dry or a read failed, so the window jumps to the first piece
    // missing from the play position.
    m_window_start = static_cast<uint32_t>(m_playing_update_idx);
    m_downloading_stable = false;
    break;
  case 5:
    // The stable flag is left alone in this middle band, so small changes in distance do not flip
    // it back and forth.
    m_window_start = first_missing_from(m_window_start);
    break;
  case 7:
    // Starts again from piece 0 to fill holes that seeking left behind.
    m_window_start = first_missing_from(0);
    m_downloading_stable = true;
    break;
  // Case 8 ends here: when the next missing piece is key data, the window start stays put.
  default:
    break;
  }
  m_previous_playing_idx = m_playing_idx;
  if (dump_enabled(kMgmtContextDumpScheduling)) {
    dump_write(
        kMgmtContextDumpScheduling,
        VM::format("[slide window start]|is_downloading_stable_=%1%|after_slide_window_start_=%2%|"
                   "slide_window_start_backward_=%3%|play_pos_starting=%4%|idx=%5%|total=%6%|read_"
                   "success=%7%|"
                   "read_fail_begin_=%8%",
                   m_downloading_stable ? 1 : 0, m_window_start, m_window_backward, m_playing_idx,
                   index, total, m_read_success ? 1 : 0, m_read_fail_begin));
  }
  // The status needs the new window start, and apply_status() needs the new status, so this order
  // must be kept.
  recompute_status();
  apply_status();
  const uint64_t peers_rate = task() != nullptr ? task()->get_peer_rate() : 0;
  if (dump_enabled(kMgmtContextDumpScheduling)) {
    dump_write(
        kMgmtContextDumpScheduling,
        VM::format(
            "[update_slide_window_start]|is_downloading_stable_=%1%|slide_window_start_=%2%|"
            "playing_idx=%3%|playing_update_idx=%4%|status=%5%|alloc_unit=%6%|peers_rate=%7%|",
            m_downloading_stable ? 1 : 0, m_window_start, m_playing_idx, m_playing_update_idx,
            m_status, m_alloc_unit, peers_rate));
  }
  if (log_enabled(kLogWindow) && task() != nullptr) {
    log_write(kLogWindow, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", task()->get_pairid().to_hex(),
                                     m_downloading_stable ? 1 : 0, m_window_start, m_playing_idx,
                                     m_playing_update_idx, m_status, m_alloc_unit));
  }
  // Happens once in the life of a context; the mark is not reset, even when the window later moves
  // back.
  if (m_window_start >= kRateLiftStart && !m_rate_lift_done && task() != nullptr) {
    m_rate_lift_done = true;
    task()->recovery_download_rate();
    if (dump_enabled(kMgmtContextDumpScheduling))
      dump_write(kMgmtContextDumpScheduling,
                 "[limit download rate]recover down rate when over 12 piece|");
  }
  return 0;
}

void CVmMgmtContext::recompute_status() {
  // While playing, distances from 24 to 32 depend on the previous status, which prevents flipping
  // at one limit. Distances of 20, 28, 40 and 30 in turn give 3, 4, 6 and 5. Statuses 4 and 5 stay
  // as they are inside that band.
  const int32_t d = static_cast<int32_t>(m_window_start - static_cast<uint32_t>(m_playing_idx));
  if (m_window_start < m_playing_idx) {
    m_status = playing() ? 6 : 2;
  } else if (!playing()) {
    m_status = d < 16 ? 1 : 2;
  } else if (d < 24) {
    m_status = 3;
  } else if (d >= 96) {
    m_status = 7;
  } else if (d > 32) {
    m_status = 6;
  } else if (m_status == 3) {
    m_status = 4;
  } else if (m_status == 6 || m_status == 7) {
    m_status = 5;
  }
}

void CVmMgmtContext::apply_status() {
  const uint64_t token = task() != nullptr ? task()->get_task_down_token() : 0;
  // The larger unit needs both the task's token rate and the global limit to reach the threshold,
  // and a status that is not close to the play position.
  if (token >= kLargeUnitRate && global_info().download_rate_limit() >= kLargeUnitRate) {
    m_alloc_unit = (m_status == 1 || m_status == 3 || m_status == 4) ? 1 : 2;
  } else {
    m_alloc_unit = 1;
  }

  if (task() == nullptr) return;
  // Throttling starts at 2, 6 or 7 and ends only at 1 or 3, so 4 and 5 keep the current rate. The
  // flag makes sure the task is told only when the rate changes.
  if (!m_rate_limited && (m_status == 2 || m_status == 6 || m_status == 7)) {
    task()->set_download_token_rate(setting_rate("ondemand_far_ahead_rate", kThrottledRate));
    m_rate_limited = true;
  } else if (m_rate_limited && (m_status == 1 || m_status == 3)) {
    task()->set_download_token_rate(setting_rate("ondemand_near_rate", kFreedRate));
    m_rate_limited = false;
  }
}

uint32_t CVmMgmtContext::peer_interest(IVmPeer* peer) {
  if (task() == nullptr || peer == nullptr || task()->get_download_progress() == 1000) return kNoInterest;
  if (m_window_start == 0 && m_window_length == 0) update_slide_window_start(0);
  const uint32_t total = piece_count();
  uint32_t n = 0;
  if (m_key_missing >= 1) {
    // The scan covers as many pieces at the end of the key data as are missing: last 100 with 3
    // missing gives 98 to 100. The bound is held at 0 when more are missing than fit.
    const uint64_t first = static_cast<uint64_t>(m_key_last) + 1 >= m_key_missing
                               ? static_cast<uint64_t>(m_key_last) + 1 - m_key_missing
                               : 0;
    for (uint64_t j = first; j <= m_key_last && j < total; ++j) {
      const auto piece = static_cast<uint32_t>(j);
      if (!has(piece) && peer->if_has_piece(piece)) ++n;
    }
  }
  const uint64_t end = static_cast<uint64_t>(m_window_start) + m_window_length;
  for (uint64_t j = m_window_start; j < end && j < total; ++j) {
    const auto piece = static_cast<uint32_t>(j);
    if (!has(piece) && peer->if_has_piece(piece)) {
      ++n;
      // One useful piece in the window is enough, so the window adds at most 1 to the result,
      // while each useful key piece found adds 1.
      break;
    }
  }
  return n == 0 ? kNoInterest : n;
}
