/*
 * Turns the byte range of one MP4 head into two sets of sub-piece requests, picks how the head is
 * fetched and carries that choice through repeated calls. The constructor fills both sets in every
 * mode, so a later move to the plain bytes needs no new setup. issue_head_requests() spends a
 * request budget on one peer and drops entries the piece map reports as done. check() reads the
 * same sets to decide whether the file is finished, retries refused sub-pieces and applies the
 * time limits of the first head. Entries leave the sets only while requests are issued, so check()
 * alone never empties them.
 */
#include "kernel/SingleThd/CVmMP4HeadFile.h"

#include "foundation/VmFormat.h"
#include "kernel/Peer/IPiece.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Peer/req_parameter.h"
#include "kernel/SingleThd/IHeadsGrid.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kMp4HeadFileDumpScheduling = 7;
constexpr int kLogMode = 90;
constexpr int kLogModeChange = 94;
constexpr int32_t kModeAbsolute = 3;
constexpr int32_t kModePieces = 4;
constexpr int32_t kFirstHeadTimeoutMs = 3000;
constexpr int32_t kOtherHeadTimeoutMs = 6000;
constexpr int32_t kFirstHeadPriority = 3;
constexpr int32_t kOtherHeadPriority = 2;
constexpr double kReceivedShare = 0.8;

} // namespace

CVmMP4HeadFile::CVmMP4HeadFile(int32_t file_kind, const per_head_info& record, IHeadsGrid& grid)
    : CVmSpecifiedFile(file_kind, static_cast<int32_t>(record.compressed_length), Storage::kLater),
      m_index(record.index), m_plain_offset(record.plain_offset), m_plain_length(record.plain_length),
      m_compressed_length(record.compressed_length) {
  const uint64_t s = m_plain_offset;
  // The plain range is half open: e is the first byte after the head. That is why s1 below is
  // rounded up to one past the last sub-piece touched, and why it is 0 when the head ends exactly
  // on a piece boundary.
  const uint64_t e = m_plain_offset + m_plain_length;
  const auto p0 = static_cast<uint32_t>(s >> kPieceShift);
  const auto s0 = static_cast<uint32_t>((s & kPieceMask) >> kSubPieceShift);
  const auto p1 = static_cast<uint32_t>(e >> kPieceShift);
  const uint32_t s1 = static_cast<uint32_t>((e & kPieceMask) >> kSubPieceShift) +
                      (e % kSubPieceSize != 0 ? 1u : 0u);

  // The counter is 64 bits wide so that p <= p1 can still turn false if p1 is the largest 32-bit
  // value. When s1 is 0, the pass for p1 inserts nothing.
  for (uint64_t p = p0; p <= p1; ++p) {
    const uint32_t from = p == p0 ? s0 : 0;
    const uint32_t to = p == p1 ? s1 : kSubPiecesPerPiece;
    for (uint32_t sub = from; sub < to; ++sub) {
      m_head_requests.insert({static_cast<uint32_t>(p), sub});
      if (dump_enabled(kMp4HeadFileDumpScheduling)) {
        dump_write(kMp4HeadFileDumpScheduling,
                   VM::format("[compress head]init original head "
                              "request|piece_idx=%1%|subpiece_idx=%2%|count=%3%|"
                              "head_idx=%4%|head_ofs=%5%|length=%6%|",
                              p, sub, m_head_requests.size(), m_index, m_plain_offset,
                              m_plain_length));
      }
    }
  }

  auto add_edge = [this](uint32_t piece, uint32_t sub) {
    m_edge_requests.insert({piece, sub});
    if (dump_enabled(kMp4HeadFileDumpScheduling)) {
      dump_write(
          kMp4HeadFileDumpScheduling,
          VM::format(
              "[compress head]init additional original head request|piece_idx=%1%|subpiece_idx=%2%|"
              "head_idx=%3%|head_ofs=%4%|length=%5%|",
              piece, sub, m_index, m_plain_offset, m_plain_length));
    }
  };
  // A sub-piece that the head covers only in part goes into both sets. If the head starts in the
  // middle of sub-piece 3, s0 is 3 and below is 4, so the edges are 0 to 3 while the head requests
  // also start at 3.
  const uint32_t below = s % kSubPieceSize != 0 ? s0 + 1 : s0;
  for (uint32_t sub = 0; sub < below; ++sub) add_edge(p0, sub);
  if (e % kPieceSize != 0) {
    // Rounding down here, unlike s1, keeps the partly covered last sub-piece among the edges. A
    // head ending 2.5 sub-pieces into p1 has head requests up to 2 and edges from 2 onwards.
    for (auto sub = static_cast<uint32_t>((e & kPieceMask) >> kSubPieceShift); sub < kSubPiecesPerPiece; ++sub) {
      add_edge(p1, sub);
    }
  }

  // Pieces holding head bytes that the task still lacks.
  const int64_t last =
      e % kPieceSize == 0 ? static_cast<int64_t>(p1) - 1 : static_cast<int64_t>(p1);
  uint32_t missing = 0;
  // The signed counter matters when the range ends at byte 0: last is then -1 and the loop does
  // not run.
  for (int64_t p = p0; p <= last; ++p) {
    if (!grid.task_has_piece(static_cast<uint32_t>(p))) ++missing;
  }
  // A boot task takes the compressed copy whatever it already holds. Otherwise the copy's length
  // in whole pieces, rounded down, must be below the number of missing pieces: 2 against 3 missing
  // picks compressed, 2 against 2 picks plain.
  if (grid.get_task_type() == task::kBoot) {
    m_mode = kCompressed;
  } else if (missing == 0) {
    set_done(true);
    m_mode = kNothing;
  } else {
    // The compressed copy pays off only when it spans fewer pieces than the
    // plain bytes still missing.
    m_mode = (m_compressed_length >> kPieceShift) < missing ? kCompressed : kPlain;
  }
  if (log_enabled(kLogMode)) {
    log_write(kLogMode, VM::format("%1%|%2%|%3%|%4%", m_index, m_mode, missing, m_compressed_length));
  }
  // The base was constructed with Storage::kLater, so the buffer is requested only once the mode
  // is known to need it.
  if (m_mode == kCompressed) allocate();
}

void CVmMP4HeadFile::head_record(per_head_info& out) const { out = head_record(); }

per_head_info CVmMP4HeadFile::head_record() const {
  per_head_info out;
  out.index = m_index;
  out.plain_offset = m_plain_offset;
  out.plain_length = m_plain_length;
  out.compressed_length = m_compressed_length;
  // Rounds up, so one byte beyond a full piece counts as another piece and a length of 0 gives 0.
  // The 64-bit sum cannot wrap for lengths near the 32-bit limit.
  out.piece_count = static_cast<uint32_t>(
      (static_cast<uint64_t>(m_compressed_length) + kPieceSize - 1) / kPieceSize);
  return out;
}

void CVmMP4HeadFile::plain_end(uint32_t& piece, uint32_t& subpiece) const {
  if (m_mode != kCompressed) {
    piece = subpiece = 0;
    return;
  }
  const uint64_t e = m_plain_offset + m_plain_length;
  piece = static_cast<uint32_t>(e >> kPieceShift);
  subpiece = static_cast<uint32_t>((e & kPieceMask) >> kSubPieceShift);
}

void CVmMP4HeadFile::issue_head_requests(IHeadsGrid& grid, IVmPeer& peer, int32_t& count, int32_t value_a,
                                         int32_t value_b, uint32_t start) {
  peer_kernel_info status;
  peer.get_status(status);
  const bool fast = status.last_subpiece_time < kFastSubpieceMs || peer.is_fast_peer() || peer.is_super_node();
  const bool first = m_index == 0;
  switch (m_mode) {
  case kCompressed: {
    // Only the compressed copy requires a finished handshake; plain requests go out without this
    // test.
    if (!peer.handshake_flag()) return;
    // The clock starts with the first handshaken peer, not with construction, so waiting for peers
    // does not use up the time limit that check() measures.
    if (!m_timing_started) {
      m_timing_started = true;
      m_stopwatch.restart();
    }
    req_parameter p;
    p.mode = kModeAbsolute;
    p.abs_piece = m_index;
    p.piece_shift = start;
    p.tag = first ? kFirstHeadTimeoutMs : kOtherHeadTimeoutMs;
    p.extra = first ? kFirstHeadPriority : kOtherHeadPriority;
    p.grab_allowed = fast;
    p.max_requesters = value_a;
    p.min_age_ms = value_b;
    const int32_t before = count;
    issue_requests(static_cast<IVmRequestPeer*>(&peer), grid, count, p);
    // issue_requests() lowers count in place, so the difference is what was sent now. check()
    // compares this total with kMinSentRequests; edge requests are not part of it.
    m_sent_requests += before - count;
    // Edges get only what the compressed copy left of the budget.
    if (count > 0) issue_from(m_edge_requests, grid, peer, count, fast, value_a);
    break;
  }
  case kPlain:
    issue_from(m_head_requests, grid, peer, count, fast, value_a);
    if (count > 0) issue_from(m_edge_requests, grid, peer, count, fast, value_a);
    break;
  default:
    break;
  }
}

void CVmMP4HeadFile::issue_from(std::set<REQUEST_INFO>& set, IHeadsGrid& grid, IVmPeer& peer,
                                int32_t& count, bool fast, int32_t value_a) {
  IPiece* map = grid.get_piece();
  if (map == nullptr) return;
  const bool first = m_index == 0;
  for (auto it = set.begin(); it != set.end() && count > 0;) {
    const REQUEST_INFO entry = *it;
    // Makes sure the map has an entry for a piece the task lacks before its sub-pieces are queried
    // or allocated. The last argument is true only for the final piece of the task.
    if (!grid.task_has_piece(entry.piece)) {
      map->insert_piece(entry.piece, grid.task_piece_size(entry.piece), grid.get_piece_count() == entry.piece + 1);
    }
    // Finished entries are dropped here, without using budget. An entry that was merely requested
    // stays in the set, so a lost request is tried again on a later call.
    if (map->is_subpiece_done(entry.piece, entry.subpiece * kSubPieceSize)) {
      it = set.erase(it);
      continue;
    }
    req_parameter p;
    p.mode = kModePieces;
    p.piece = entry.piece;
    p.subpiece = static_cast<int32_t>(entry.subpiece);
    p.tag = first ? kFirstHeadTimeoutMs : kOtherHeadTimeoutMs;
    p.extra = first ? kFirstHeadPriority : kOtherHeadPriority;
    p.grab_allowed = fast;
    p.max_requesters = value_a;
    int32_t pieces = 1;
    map->alloc_subpieces(&peer, pieces, count, p);
    ++it;
  }
}

void CVmMP4HeadFile::check(IHeadsGrid& grid) {
  if (!m_refused_output.empty()) {
    for (auto it = m_refused.begin(); it != m_refused.end();) {
      // The sum is taken in 64 bits so that a large offset cannot wrap and pass the bounds test.
      // That test must come first, because the write reads from the kept copy.
      const bool inside = static_cast<uint64_t>(it->data_offset) + it->length <= m_refused_output.size();
      if (inside && grid.write_local_subpiece(m_refused_output.data() + it->data_offset, it->piece, it->offset,
                                              it->length) >= 0) {
        it = m_refused.erase(it);
      } else {
        ++it;
      }
    }
    if (m_refused.empty()) {
      m_refused_output.clear();
      m_refused_output.shrink_to_fit();
    }
  }

  bool done = false;
  switch (m_mode) {
  case kCompressed:
    // The edges and any output still waiting for storage hold the file open even when the
    // compressed copy has fully arrived.
    done = is_complete() && m_edge_requests.empty() && m_refused_output.empty();
    break;
  case kPlain:
    done = m_head_requests.empty() && m_edge_requests.empty();
    break;
  default:
    done = true;
    break;
  }
  if (done) set_done(true);

  if (m_mode != kCompressed || m_index != 0) return;
  const double elapsed = m_stopwatch.elapsed();
  // The extension has to come before the timeout test below, so that the same call already uses
  // the new limit. At 91 s with 85 % received the limit becomes 105 s; with 70 % the head changes
  // to plain at once.
  if (!m_timeout_extended && elapsed > m_timeout_s && received() >= m_compressed_length * kReceivedShare) {
    m_timeout_s += kTimeoutExtensionS;
    m_timeout_extended = true;
  }
  if (elapsed > m_timeout_s && !is_complete()) {
    log_mode_change("download_fail");
    m_mode = kPlain;
  } else if (elapsed > kSendCheckS && m_sent_requests < kMinSentRequests) {
    log_mode_change("send_req_fail");
    m_mode = kPlain;
  }
}

void CVmMP4HeadFile::log_mode_change(const char* why) {
  const auto elapsed = static_cast<int64_t>(m_stopwatch.elapsed());
  if (log_enabled(kLogModeChange)) {
    log_write(kLogModeChange, VM::format("%1%|%2%|%3%|%4%|%5%", m_compressed_length, m_plain_length, elapsed,
                                         received(), m_sent_requests));
  }
  if (!dump_enabled(kMp4HeadFileDumpScheduling)) return;
  // Compares the text rather than the pointer; a reason other than "download_fail" is dumped as a
  // send failure.
  if (std::string(why) == "download_fail") {
    dump_write(
        kMp4HeadFileDumpScheduling,
        VM::format(
            "[compress head]change download mode|download_fail|compress_length=%1%|head_length=%2%|"
            "timeout=%3%|rcv_len=%4%|",
            m_compressed_length, m_plain_length, m_timeout_s, received()));
  } else {
    dump_write(
        kMp4HeadFileDumpScheduling,
        VM::format(
            "[compress head]change download mode|send_req_fail|compress_length=%1%|head_length=%2%|"
            "timeout=%3%|rcv_len=%4%|send_req=%5%|",
            m_compressed_length, m_plain_length, m_timeout_s, received(), m_sent_requests));
  }
}

void CVmMP4HeadFile::keep_refused_output(const uint8_t* data, uint32_t length,
                                         const std::vector<CVmFailSubpieceInfo>& refused) {
  // The data is copied because check() retries later, and the offsets in m_refused point into this
  // copy. Both members must therefore be replaced together.
  m_refused_output.assign(data, data + length);
  m_refused = refused;
}

void CVmMP4HeadFile::switch_to_plain() {
  m_mode = kPlain;
  // Clears the done mark so that the head counts as unfinished until check() finds both request
  // sets empty.
  set_done(false);
}
