// The live chunk-information exchange and the two do-not-have messages of
// CVmPeerWithQueue.

#include <algorithm>

#include "kernel/Peer/CVmPeerWithQueue.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmLog.h"

namespace {

// A request the remote will not serve, sent back as the refusal message.
constexpr int32_t kRefusedRequest = 10;

// Appends the low 16 bits, high byte first, and drops anything above: 0x1234 becomes 0x12, 0x34.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// The second call relies on put16 dropping the upper half.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v);
}

// Reads what put16 wrote; the caller must make sure that two bytes, or four for get32, are there.
uint32_t get16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t get32(const uint8_t* p) { return (get16(p) << 16) | get16(p + 2); }

// The text is an argument, so callers format it even when the log is off.
void live_log(int id, const std::string& text) {
  if (log_enabled(id)) log_write(id, text);
}

} // namespace

std::vector<uint8_t> CVmPeerWithQueue::encode_chunk_infos(const std::list<ChunkInfo>& infos, uint32_t start,
                                                          uint32_t base_time) {
  std::vector<uint8_t> out;
  out.reserve(infos.size() * kChunkInfoRecordBytes);
  for (const ChunkInfo& info : infos) {
    // Each record is 10 bytes: index distance (2), time distance (2), size (4) and duration (2).
    // With start 1000, chunk 1003 is written as 3, and the decoder adds the same start back.
    // Distances must stay below 65536, as only 16 bits travel: 70000 would come back as 4464.
    put16(out, (info.chunk_idx - start) & 0xFFFF);
    put16(out, (info.chunk_start_utc - base_time) & 0xFFFF);
    put32(out, info.chunk_size);
    put16(out, info.chunk_duration);
  }
  return out;
}

std::list<ChunkInfo> CVmPeerWithQueue::decode_chunk_infos(const uint8_t* bytes, size_t size, uint32_t start,
                                                          uint32_t base_time) {
  std::list<ChunkInfo> out;
  // Stops before a record that does not fit whole: 25 bytes give two records and the last 5 are
  // ignored. A null pointer gives an empty list.
  for (size_t at = 0; bytes != nullptr && at + kChunkInfoRecordBytes <= size; at += kChunkInfoRecordBytes) {
    ChunkInfo info;
    info.chunk_idx = start + get16(bytes + at);
    info.chunk_start_utc = base_time + get16(bytes + at + 2);
    info.chunk_size = get32(bytes + at + 4);
    info.chunk_duration = static_cast<uint16_t>(get16(bytes + at + 8));
    out.push_back(info);
  }
  return out;
}

int32_t CVmPeerWithQueue::rcv_chunkinfo_request(const CVmNode& node) {
  const uint32_t start = node.w(0);
  const uint32_t length = node.w_lo(2);
  if (peer_dump_on())
    peer_dump(VM::format("[peer]recv chunk info request from peer|peer=%1%|rate=%2%|start_idx=%3%|len=%4%|", to_text(),
                         upload_rate(), start, length));
  const int32_t r = send_chunk_info_resp(start, length);
  // A range the task cannot describe yet, or a missing task, is not an error for the remote: the
  // request waits in m_chunk_queue, and process_chunkinfo_queue tries it again.
  if (r < 0) save_chunkinfo_request(start, length, node.type);
  live_log(1116, VM::format("%1%|%2%|%3%|%4%", to_short_text(), start, length, r));
  return 0;
}

int32_t CVmPeerWithQueue::send_chunk_info_resp(uint32_t start, uint32_t length) {
  if (m_task == nullptr) return -1;
  const int64_t t0 = now_ms();
  std::list<ChunkInfo> infos;
  uint32_t base_time = 0;
  m_task->chunk_infos(infos, start, length, base_time);
  // Nothing is queued in this case, and the -1 tells both callers to keep the request for later.
  if (infos.empty()) return -1;
  live_log(1117, VM::format("%1%|%2%|%3%", to_short_text(), start, infos.size()));
  // The answer is based on the first chunk found, not on the one asked for. If 100 was asked and
  // the list begins at 103, word 0 is 103 and the first record's distance is 0. The encoder must
  // get this same value, since the receiver decodes against word 0.
  const uint32_t first = infos.front().chunk_idx;
  CVmNode answer(peer_msg::kChunkInfoResponse);
  answer.set_w(0, first);
  answer.set_w(1, base_time);
  // Repeats the length asked for, which may differ from the number of records; the receiver works
  // that out from the payload size.
  answer.set_w_lo(2, static_cast<uint16_t>(length));
  answer.set_payload(encode_chunk_infos(infos, first, base_time));
  queue_message(std::move(answer));
  if (peer_dump_on())
    peer_dump(VM::format("[peer]send chunk info resp to peer|peer=%1%|rate=%2%|start=%3%|chunks_count=%4%|costtime=%5%|",
                         to_text(), upload_rate(), first, infos.size(), now_ms() - t0));
  return 0;
}

int32_t CVmPeerWithQueue::save_chunkinfo_request(uint32_t start, uint32_t length, int32_t type) {
  const auto now = static_cast<int32_t>(now_ms());
  for (CVmNode& saved : m_chunk_queue) {
    if (saved.w(0) == start && saved.w_lo(2) == length) {
      // Renewing the stamp restarts the 22 s life, so a remote that repeats its request keeps one
      // entry instead of adding more.
      saved.stamp_ms = now;
      return 0;
    }
  }
  CVmNode saved(type);
  saved.set_w(0, start);
  saved.set_w_lo(2, static_cast<uint16_t>(length));
  saved.stamp_ms = now;
  // The lifetime travels in the node, where process_chunkinfo_queue adds it to the stamp.
  saved.extra = static_cast<uint32_t>(kChunkInfoLifeMs);
  m_chunk_queue.push_back(std::move(saved));
  if (peer_dump_on())
    peer_dump(VM::format("[peer]recv chunk info request from peer and save|peer=%1%|rate=%2%|start_idx=%3%|len=%4%|",
                         to_text(), upload_rate(), start, length));
  return 0;
}

int32_t CVmPeerWithQueue::process_chunkinfo_queue() {
  const int64_t now = now_ms();
  for (auto it = m_chunk_queue.begin(); it != m_chunk_queue.end();) {
    // A request stamped 1000 is still tried at 23000 and dropped from 23001 on. Expiry is checked
    // before answering, so an expired request gets no late answer.
    if (it->type == peer_msg::kChunkInfoRequest && int64_t{it->stamp_ms} + it->extra < now) {
      if (peer_dump_on())
        peer_dump(VM::format("[peer]bad_chunkinfo_request|peer=%1%|start_idx=%2%|set_length=%3%|", to_text(), it->w(0),
                             it->w_lo(2)));
      it = m_chunk_queue.erase(it);
      continue;
    }
    // A request that still cannot be answered stays queued and the walk moves on, so a later one
    // may be answered first.
    if (send_chunk_info_resp(it->w(0), it->w_lo(2)) == 0) {
      m_chunk_queue.erase(it);
      break; // one answer per work step
    }
    ++it;
  }
  return 0;
}

int32_t CVmPeerWithQueue::rcv_chunkinfo_resp(const CVmNode& node) {
  const uint32_t start = node.w(0);
  const uint32_t base_time = node.w(1);
  if (peer_dump_on())
    peer_dump(VM::format("[peer]recv chunk info resp|peer=%1%|chunk_start=%2%|set_length=%3%|", to_text(), start,
                         node.w_lo(2)));
  const std::vector<uint8_t>& payload = node.payload();
  // Words 0 and 1 are the bases the sender subtracted, so they must be the ones added back here.
  std::list<ChunkInfo> infos = decode_chunk_infos(payload.data(), payload.size(), start, base_time);
  if (peer_dump_on()) {
    for (const ChunkInfo& info : infos)
      peer_dump(VM::format("[peer]recv_chunk_info|peer=%1%|chunk_idx=%2%|chunk_size=%3%|", to_text(), info.chunk_idx,
                           info.chunk_size));
    peer_dump(VM::format("[peer]update chunks detail info when recv chunk info resp|peer=%1%|chunk_start=%2%|"
                         "set_length=%3%|",
                         to_text(), start, infos.size()));
  }
  // With no whole record or no task nothing is stored, and the message still counts as handled.
  if (!infos.empty() && m_task != nullptr) {
    m_task->store_chunk_infos(infos, link_type());
    live_log(1118, VM::format("%1%|%2%|%3%", to_short_text(), start, infos.size()));
  }
  return 0;
}

int32_t CVmPeerWithQueue::rcv_donothave(const CVmNode& node) {
  const uint32_t chunk = node.w(0);
  auto it = std::find_if(m_send_queue.begin(), m_send_queue.end(),
                         [&](const CVmNode& q) { return q.type == peer_msg::kRequest && q.w(0) == chunk; });
  // The chunk map and the 1000 ms request pause are touched only when a request for this chunk is
  // queued; otherwise the message is just logged.
  if (it != m_send_queue.end()) {
    if (m_task != nullptr) m_task->return_request(*it, *this);
    m_chunk_map.on_live_donothave(chunk, 0);
    set_time_interval(1000);
  }
  if (peer_dump_on()) peer_dump(VM::format("[peer]recv donot have|peer=%1%|chunk_idx=%2%|", to_text(), chunk));
  return 0;
}

int32_t CVmPeerWithQueue::rcv_donothave_piece(const CVmNode& node) {
  const uint32_t index = node.w(0);
  const uint32_t offset = node.w(1);
  const uint32_t pieces = m_task != nullptr ? m_task->piece_count() : 0;
  // Without a task the piece count is 0, so any index above 0 clears the flag.
  if (index > pieces) m_mp4_heads = false;
  // Piece and offset must both match, whereas the live message above matches on the chunk alone.
  auto it = std::find_if(m_send_queue.begin(), m_send_queue.end(), [&](const CVmNode& q) {
    return q.type == peer_msg::kRequest && q.w(0) == index && q.w(1) == offset;
  });
  if (it != m_send_queue.end()) {
    CVmNode refused(kRefusedRequest);
    refused.set_w(0, it->w(0));
    refused.set_w(1, it->w(1));
    refused.set_w(2, it->w(2));
    // Goes straight to the transport instead of through the send queue, which is still being
    // worked on through the iterator.
    send_now(refused);
    // The task, the counters and the window all read the queued node or belong to it, so the erase
    // has to come last.
    if (m_task != nullptr) m_task->return_request(*it, *this);
    // The request's own count goes (in flight or still unsent, whichever it
    // is), so that an unsent request does not eat an in-flight slot.
    if (it->sent >= 0 && it->sent <= 2) add_req_counter(-1);
    m_req.remove(*it);
    m_req.shrink_window(1);
    m_send_queue.erase(it);
  }
  if (peer_dump_on())
    peer_dump(VM::format("[peer]recv donot have2|peer=%1%|piece_idx=%2%|task_bit_count=%3%|", to_text(), index, pieces));
  return 0;
}
