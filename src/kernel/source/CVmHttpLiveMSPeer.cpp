/*
 * Turns queued nodes into HTTP requests on one connection and ties the answers back to them.
 * send_node queues a node, build_request writes its text and notes it in m_sent, and the answer
 * handlers each drop the front of m_sent, so that list must stay in step with the requests sent. A
 * 200 body is parsed as a playlist that fills m_chunks and goes to the task; a 206 body is
 * delivered to the queued segment request it matches. m_chunks in turn moves later playlist
 * requests past chunks already listed.
 */
#include "kernel/source/CVmHttpLiveMSPeer.h"

#include <algorithm>
#include <vector>

#include "kernel/Peer/IVmPeerTask.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "kernel/source/CVmLiveM3u8Parser.h"
#include "kernel/source/IVmHttpPeerTask.h"
#include "kernel/source/VmHttpAnswer.h"
#include "kernel/tracker/VmReporter.h"

namespace {
constexpr int32_t kTypeSegment = 6;
} // namespace

CVmHttpLiveMSPeer::CVmHttpLiveMSPeer() : CVmHttpMSPeer(kModeLiveServer) {
  set_log_ids(LogIds{1111, 1108, 1101, 700, 1113, 1102, 1109, 1112, 1110});
}

// Start 0 means no start was given, so seq is left out. A zero count is left out only together
// with it: start 7 and count 0 still give "?seq=7&len=0&codec=ts".
std::string CVmHttpLiveMSPeer::playlist_query(uint32_t start, uint16_t count) {
  if (start == 0 && count == 0) return "?codec=ts";
  if (start == 0) return VM::format("?len=%1%&codec=ts", count);
  return VM::format("?seq=%1%&len=%2%&codec=ts", static_cast<int32_t>(start), count);
}

int32_t CVmHttpLiveMSPeer::send_node(CVmNode&& node) {
  if (node.type == kTypeSegment) {
    if (take_request(node, kTypeSegment, "chunk_idx") != 0) return -1;
  } else if (node.type == kTypeChunkInfo) {
    // Only requests still waiting count as duplicates: a sent one has left the queue, so the same
    // playlist range can then be asked for again.
    for (const CVmNode& queued : m_queue) {
      if (queued.type == kTypeChunkInfo && queued.w(0) == node.w(0) && queued.w_lo(2) == node.w_lo(2)) return -2;
    }
    // Skips chunks the server has already listed and leaves the count as it is: with 100 to 102 in
    // the set, start 100 and count 3 become start 103 and count 3. The UINT32_MAX test keeps the
    // start from wrapping to 0.
    uint32_t start = node.w(0);
    // Bounded by the chunk set's span: a set bit exists only inside it.
    while (start != UINT32_MAX && m_chunks.test(start)) ++start;
    node.set_w(0, start);
    node.stamp_ms = now32();
    node.sent = 0;
    dump(kDumpCategory,
         VM::format("[peer]add_chunk_info_req|peer=%1%|start_idx=%2%|len=%3%|", to_text(), start, node.w_lo(2)));
  }
  m_queue.push_back(std::move(node));
  return 1;
}

std::string CVmHttpLiveMSPeer::build_request(const CVmNode& node, bool& charge) {
  charge = false;
  // Both kinds must be noted here, since on_error_answer takes the front entry as the request
  // being answered; a missing one would shift every later answer.
  if (node.type == kTypeSegment || node.type == kTypeChunkInfo) {
    if (m_sent.size() >= kMaxSent) m_sent.pop_front();
    m_sent.push_back(Sent{node.type, node.w(0)});
  }
  if (node.type == kTypeSegment) {
    charge = true;
    const uint32_t chunk = node.w(0);
    const uint32_t offset = node.w(1);
    const uint32_t length = node.w(2);
    ChunkInfo info;
    if (m_http_task != nullptr) m_http_task->get_chunk_info(info, chunk);
    // The end of an HTTP byte range is inclusive, hence the - 1: offset 16384 and length 16384
    // give 16384-32767.
    const auto first = static_cast<int32_t>(offset);
    const auto last = static_cast<int32_t>(offset + length - 1);
    dump(kDumpCategory,
         VM::format("add_req|idx=%1%|ofs=%2%|peer=%3%|rate=%4%|rq=%5%|hash_id=%6%|slide_window_start=%7%|", chunk,
                    offset, to_text(), download_rate(), m_queue.size(), m_info_hash.to_hex(),
                    m_peer_task != nullptr ? m_peer_task->slide_window_start() : 0));
    log(log_ids().request_text, VM::format("%1%|%2%|%3%|%4%", to_short_text(), chunk, offset, length));
    dump(kDumpCategory, VM::format("[peer]send_req|peer=%1%|idx=%2%|ofs=%3%|", to_text(), chunk, offset));
    return "GET " + info.text + " HTTP/1.1\r\n" + "Host: " + address_text() + "\r\nRange: bytes=" +
           std::to_string(first) + "-" + std::to_string(last) + "\r\nConnection: Keep-Alive\r\n\r\n";
  }
  if (node.type == kTypeChunkInfo) {
    const uint32_t start = node.w(0);
    const uint16_t count = node.w_lo(2);
    std::string hash = m_info_hash.to_hex();
    std::transform(hash.begin(), hash.end(), hash.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    log(1106, VM::format("%1%|%2%|%3%", to_short_text(), start, count));
    dump(kDumpCategory, VM::format("add_chunk_req|peer=%1%|start=%2%|len=%3%|rate=%4%|", to_text(), start, count,
                                   download_rate()));
    return "GET /livestream/" + hash + ".m3u8" + playlist_query(start, count) + " HTTP/1.1\r\n" +
           "Host: " + address_text() + "\r\nConnection: Keep-Alive\r\n\r\n";
  }
  return {};
}

void CVmHttpLiveMSPeer::forget_answered() {
  // An answer can arrive with nothing noted as sent, and pop_front on an empty deque is undefined.
  if (!m_sent.empty()) m_sent.pop_front();
}

bool CVmHttpLiveMSPeer::on_error_answer(int32_t status) {
  // Kind and chunk are read before forget_answered drops the entry that holds them.
  const bool segment = !m_sent.empty() && m_sent.front().type == kTypeSegment;
  const uint32_t chunk = segment ? m_sent.front().chunk : 0;
  forget_answered();
  // A segment the origin has deleted (404, 410) only leaves the server's
  // chunk set: an origin deletes the segments that leave its window, and
  // failing the link for each left a playing channel without its source for
  // the pool's retry wait, which ended the play (frames were lost in the
  // live end-to-end cases ServedChunksAreByteEqualToTheOriginsSegments,
  // AFiveSecondOriginStallDoesNotEndTheStream and
  // AJumpInTheOriginsNumbersLosesNoFrameThroughTheKernel). Other statuses
  // from 300 to 599 fail the link.
  if (!segment || (status != 404 && status != 410)) return false;
  dump(kDumpCategory, VM::format("[peer]segment gone|peer=%1%|chunk_idx=%2%|status=%3%|", to_text(), chunk, status));
  m_chunks.unset(chunk);
  if (m_http_task != nullptr) m_http_task->on_live_chunk_gone(chunk);
  // Takes out every queued request for the chunk, not just the answered one. With offsets 0 and
  // 16384 both sent, the first 404 returns both to the grid; the second 404 still has its own
  // entry in m_sent and then finds nothing left in the queue.
  for (auto it = m_queue.begin(); it != m_queue.end();) {
    if (it->type == kTypeSegment && it->w(0) == chunk) {
      if (m_outstanding > 0) --m_outstanding;
      return_to_grid(*it);
      it = m_queue.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

void CVmHttpLiveMSPeer::on_ok_answer(std::string_view body) {
  forget_answered();
  CVmLiveM3u8Parser parser;
  std::vector<ChunkInfo> chunks;
  int16_t target_duration = 0;
  int32_t media_sequence = 0;
  parser.parse(body, chunks, target_duration, media_sequence);
  dump(kDumpCategory, VM::format("[peer]recv chunk info resp|peer=%1%|chunk_start=%2%|set_length=%3%|", to_text(),
                                 media_sequence, chunks.size()));
  // Tested before the empty list, which would return with the peer still working.
  if (!parser.refusal().empty()) {
    // Nothing of such a channel can be served: no chunk is announced, and
    // the peer ends rather than asking for the same playlist again.
    const std::string why = "live playlist refused: " + parser.refusal();
    log(log_ids().parsed, VM::format("%1%|%2%", to_short_text(), why));
    dump(kDumpCategory, VM::format("[peer]%1%|peer=%2%|", why, to_text()));
    // As for a refusing status: the server is tried again only later.
    m_last_error = kErrorHttpStatus;
    m_state = kFailed;
    return;
  }
  if (chunks.empty()) return;
  if (chunks.size() > kMaxPlaylistChunks) chunks.resize(kMaxPlaylistChunks);
  // Base 0 is taken as not yet placed: a first playlist of chunks 100 to 102 places it at 100.
  if (m_chunks.base() == 0) m_chunks.set_base(chunks.front().chunk_idx);
  for (const ChunkInfo& chunk : chunks) m_chunks.set(chunk.chunk_idx);
  if (m_http_task != nullptr) m_http_task->on_live_chunks(chunks, link_type());
}

void CVmHttpLiveMSPeer::on_partial_answer(std::string_view head, size_t head_end, std::string_view body) {
  forget_answered();
  m_delivery_offset = 0;
  m_delivery_length = 0;
  // No "filename=" (or no ".ts" after it) gives chunk 0: only a request for
  // chunk 0 of the same length can match.
  const uint32_t chunk = VM::http_answer::segment_chunk(head, head_end);
  const auto range = VM::http_answer::content_range(head, head_end);
  const auto length = static_cast<uint32_t>(range.last - range.first + 1);
  // Matches on chunk and length only, and the offset comes from the request, not from the answer's
  // range. An answer for chunk 7 with bytes 999-17382 has length 16384 and goes to the first
  // queued request of that size, at that request's own offset.
  auto match = std::find_if(m_queue.begin(), m_queue.end(), [&](const CVmNode& node) {
    return node.type == kTypeSegment && node.w(0) == chunk && node.w(2) == length;
  });
  if (match != m_queue.end()) {
    m_delivery_offset = match->w(1);
    m_delivery_length = match->w(2);
    log(log_ids().matched_short, VM::format("%1%|%2%", to_short_text(), 6));
    log(log_ids().matched, VM::format("%1%|%2%|%3%|%4%|%5%|%6%", to_short_text(), chunk, m_delivery_offset,
                                      download_rate(), m_queue.size(), age32(match->stamp_ms)));
    deliver(body, chunk, m_delivery_offset, m_delivery_length, m_delivery_offset >> kPieceShift);
  }
  // Runs on a miss too, where the whole queue goes back to the grid; on a match, the requests in
  // front of it go back. The offset and length were copied out above because the matched node does
  // not outlive this call.
  remove_through(match);
}

void CVmHttpLiveMSPeer::on_out_of_step(int64_t total, int64_t position, int64_t wrong_byte) {
  // Built before m_received_count is cleared, so the record carries the count reached when the
  // stream went wrong.
  const std::string record =
      VM::format("dt=live_ms_error&rrs=%1%&wb=%2%&mpd=%3%", m_received_count, wrong_byte, m_stopwatch.elapsed());
  report_record(record.c_str());
  m_received_count = 0;
  CVmHttpMSPeer::on_out_of_step(total, position, wrong_byte);
}
