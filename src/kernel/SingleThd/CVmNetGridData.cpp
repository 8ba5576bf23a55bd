// The data path of the net grid: sub-pieces from peers, requests given back,
// piece results from storage and finished pieces handed to the task.
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/CVmBit.h"
#include "kernel/Peer/CVmBitArray.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/CVmCompressHeadMgmt.h"
#include "kernel/SingleThd/CVmMgmtFacade.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/Task/ITaskForNet.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmTime.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kNetGridDataDumpScheduling = 7;
constexpr int kNetGridDataDumpFinish = 11;
constexpr int kLogHeadSubpiece = 87;
constexpr int kLogLocalSubpiece = 75;
constexpr int kLogPiecePassed = 7;
constexpr int kLogPieceFailed = 8;
constexpr int32_t kNodeSmallFile = 203;
constexpr int32_t kNetGridDataNodeHeadAbsolute = 236;
constexpr int32_t kNodeHeadAbsolute2 = 237;
// A description's offsets start at one of these two bases, the wide one for peers whose head flag
// is set, so the offset alone tells a description sub-piece from a metafile one.
constexpr uint32_t kDescriptionOffset = 1000000;
constexpr uint32_t kDescriptionOffsetWide = 2000000;

// The peer's head flag has to be right: offset 1000500 is a description sub-piece without the
// flag, but a metafile one with it.
int32_t small_file_kind(uint32_t offset, bool head_flag) {
  return offset >= (head_flag ? kDescriptionOffsetWide : kDescriptionOffset) ? CVmNetGrid::kKindDescription
                                                                             : CVmNetGrid::kKindMetafile;
}

} // namespace

// Gives the base that is taken off an offset to get the place inside the small file. The flag
// moves only the description's base; the metafile's is the same for both kinds of peer.
uint32_t CVmNetGrid::small_file_offset(int32_t kind, bool flag) {
  if (kind == kKindMetafile) return kSmallFileOffset;
  return flag ? kDescriptionOffsetWide : kDescriptionOffset;
}

// The order of the tests matters. Without a task a sub-piece can only belong to a small file, and
// a live peer's sub-pieces are data whatever their offset. Heads are numbered after the last piece
// and leave one number free: with 100 pieces, 99 is the last one, 100 still counts as data and
// heads begin at 101.
int32_t CVmNetGrid::classify_subpiece(IVmPeer& peer, uint32_t piece, uint32_t offset) {
  if (m_task == nullptr) return small_file_kind(offset, peer.head_flag());
  if (peer.is_live()) return kKindData;
  if (offset >= kSmallFileOffset) return small_file_kind(offset, peer.head_flag());
  const uint64_t n = get_piece_count();
  return (n < piece && piece <= n + kHeadPieceSpan) ? kKindHead : kKindData;
}

int32_t CVmNetGrid::write_subpiece(IVmPeer& peer, const uint8_t* data, uint32_t index, uint32_t offset,
                                   uint32_t length) {
  if (data == nullptr) return 0;
  const int32_t link_kind = peer.link_type() == IVmPeer::kLinkTcp ? 1 : 2;
  // Traffic is counted before the sub-piece is sorted or stored, so duplicates and refused writes
  // count towards the download bytes too.
  if (m_task != nullptr) m_task->add_download_bytes(length, link_kind);
  if (!peer.is_super_node()) {
    std::lock_guard<std::mutex> lock(m_peer_meter_mutex);
    m_peer_meter.add_bytes(length, link_kind);
  }
  global_info().add_download_location_flux(static_cast<uint16_t>(peer.get_location()), length);

  const int32_t kind = classify_subpiece(peer, index, offset);
  if (kind == kKindData) {
    // A sub-piece of a piece the map does not hold was never asked for; the
    // map answers "done" for it, so it is not written either.
    if (m_task == nullptr || m_piece_map->is_subpiece_done(index, offset)) return 1;
    const int32_t result =
        m_task->write_piece(reinterpret_cast<const char*>(data), index, offset, static_cast<int32_t>(length));
    // Only a peer whose bytes were stored is recorded as a sender, because the piece's check
    // result is later held against that record.
    if (result >= 0) note_sender(peer, index);
    // The map is told of a failed write as well, through the negative result.
    m_piece_map->subpiece_received(&peer, index, offset, 0, result);
    m_task->count_source(peer.peer_class());
    return result;
  }
  if (kind == kKindHead) {
    // The heads manager finds the head from the piece (head index -1); the
    // record names that index, as the other head records do.
    constexpr int32_t kAnyHead = -1;
    const int32_t result = m_heads->write_head_data(peer, data, kAnyHead, index, offset, length);
    if (log_enabled(kLogHeadSubpiece)) {
      log_write(kLogHeadSubpiece,
                VM::format("%1%|%2%|%3%|%4%", peer.to_short_string(), kAnyHead, index, offset));
    }
    return result;
  }
  return write_small_file_subpiece(peer, kind, data, index, offset, length);
}

// Stores one sub-piece of the metafile or description and, when the write returns 1, hands the
// whole buffer to the task. The caller gets the result of the write, not that of the delivery.
int32_t CVmNetGrid::write_small_file_subpiece(IVmPeer& peer, int32_t kind, const uint8_t* data, uint32_t piece,
                                              uint32_t offset, uint32_t length) {
  const int32_t slot = kind - 1;
  const uint32_t base = small_file_offset(kind, peer.head_flag());
  // Without a task, classify_subpiece names a small-file kind for any offset, even one below the
  // base. The remainder taken below would turn such an offset into a plausible place in the file.
  if (offset < base) return -1;
  // The buffer counts from the start of the file: for a description without the head flag, 1004096
  // % 1000000 gives 4096.
  const int32_t result = m_small_files.write(slot, peer, data, piece, offset % base, length);
  if (result != 1) return result;
  CVmSpecifiedFile* buffer = m_small_files.file(slot);
  const int32_t delivered = deliver_small_file(peer, kind, buffer->data(), buffer->size());
  // A description the task refused is not asked of the peer that completed
  // it again, and its buffer goes; a refused metafile is fetched again. The
  // small files' own kinds decide this, not the sub-file numbering the
  // delivery uses (which would treat the two the other way round).
  if (delivered == -1 && kind == kKindDescription) peer.clear_prefile(slot);
  // This comes after the delivery, which reads straight from the buffer that is given up here.
  m_small_files.finish(slot, delivered);
  return result;
}

// Returns 0 without calling the task when the slot's state is already 1 or there is no task. The
// caller does not take that for a refusal, which is -1. A peer without an address is delivered
// with an empty url and server 0.
int32_t CVmNetGrid::deliver_small_file(IVmPeer& peer, int32_t kind, const uint8_t* data, int32_t length) {
  const int32_t slot = kind - 1;
  if (m_small_files.get_state(slot) == 1 || m_task == nullptr) return 0;
  const VP_PEER_LINK_NODE* node = peer.get_address();
  const std::wstring url = node != nullptr ? std::wstring(node->text.begin(), node->text.end()) : std::wstring();
  const uint32_t server = node != nullptr ? node->peer.public_ip : 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  return m_task->response_file(bytes, length, kind == kKindMetafile ? 0 : 1, peer.source_kind(), url, server);
}

int32_t CVmNetGrid::return_request(const CVmNode& node, IVmPeer* peer) {
  if (dump_enabled(kNetGridDataDumpScheduling)) {
    dump_write(kNetGridDataDumpScheduling,
               VM::format("[kernel]return_request|rpeer_ip=%1%|cmd=%2%|idx=%3%|offset=%4%|len=%5%|",
                          peer != nullptr ? peer->to_log_string() : std::string(), node.type,
                          node.w(0), node.w(1), node.w(2)));
  }
  // A media server's unanswered metafile request (or its metafile node)
  // ends the outstanding request. Through the sub-piece path the
  // fetcher kept the server as asked and never asked it again: a task whose
  // metafile only its media servers hold never got it.
  if (peer != nullptr && peer->is_super_node() &&
      (node.type == CVmMetaFile::kMetafileRequest || node.type == kNodeSmallFile)) {
    m_meta_file.remove_peer(peer);
    return 0;
  }
  // Tested before any offset is decoded, in line with classify_subpiece, which treats everything
  // from a live peer as data.
  if (peer != nullptr && peer->is_live()) return m_piece_map->return_request(node, peer);
  const uint32_t offset = node.w(1);
  if (node.type == kNodeSmallFile) {
    const int32_t kind = small_file_kind(offset, peer != nullptr && peer->head_flag());
    const uint32_t base = small_file_offset(kind, peer != nullptr && peer->head_flag());
    // The request goes back with the offset relative to the file, the same form in which
    // write_small_file_subpiece stores; the absolute offset would not match the buffer's
    // sub-pieces.
    CVmNode relative(node.type);
    relative.set_w(0, node.w(0));
    relative.set_w(1, offset % base);
    relative.set_w(2, node.w(2));
    return m_small_files.return_request(kind - 1, relative, peer);
  }
  if (node.type == kNetGridDataNodeHeadAbsolute || node.type == kNodeHeadAbsolute2) {
    return m_heads->return_head_request(node, peer);
  }
  // Sorting by offset needs the peer's head flag and live state, so a request without a peer goes
  // back to the piece map as it is.
  if (peer == nullptr) return m_piece_map->return_request(node, peer);
  // The request is sorted by the same rule as arriving data, so it returns to the manager that
  // would have taken its answer. From here on the managers' own results are dropped and 0 is
  // returned.
  const int32_t kind = classify_subpiece(*peer, node.w(0), offset);
  if (kind == kKindMetafile || kind == kKindDescription) {
    CVmNode relative(node.type);
    relative.set_w(0, node.w(0));
    relative.set_w(1, offset % small_file_offset(kind, peer->head_flag()));
    relative.set_w(2, node.w(2));
    m_small_files.return_request(kind - 1, relative, peer);
  } else if (kind == kKindHead) {
    m_heads->return_head_request(node, peer);
  } else if (kind == kKindData) {
    m_piece_map->return_request(node, peer);
  }
  return 0;
}

// Stores a sub-piece that came from no peer, so no traffic is counted and no sender is noted for
// it.
int32_t CVmNetGrid::write_local_subpiece(const uint8_t* data, uint32_t piece, uint32_t offset, uint32_t length) {
  if (m_task == nullptr || data == nullptr) return -1;
  const int32_t size = m_task->get_piece_size(piece);
  // The piece has to be in the map first, since the map answers "done" for a piece it does not
  // hold and the data would be skipped below. The last argument marks the final piece: number 99
  // of 100.
  if (size > 0) m_piece_map->insert_piece(piece, static_cast<uint32_t>(size), piece + 1 == get_piece_count());
  if (m_piece_map->is_subpiece_done(piece, offset)) return 0;
  const int32_t result =
      m_task->write_piece(reinterpret_cast<const char*>(data), piece, offset, static_cast<int32_t>(length));
  if (log_enabled(kLogLocalSubpiece)) {
    log_write(kLogLocalSubpiece, VM::format("%1%|%2%|%3%|%4%", piece, offset, length, result));
  }
  // Marked only after a successful write, so a sub-piece that failed to store stays open in the
  // map.
  if (result >= 0) m_piece_map->subpiece_downloaded(piece, offset);
  return result;
}

void CVmNetGrid::notify_download_piece(int32_t piece, int32_t result) {
  // A negative index would turn into a huge piece number in the unsigned cast below.
  if (piece < 0) return;
  piece_checked(static_cast<uint32_t>(piece), result);
}

int32_t CVmNetGrid::piece_checked(uint32_t piece, int32_t result) {
  if (dump_enabled(kNetGridDataDumpScheduling)) {
    dump_write(kNetGridDataDumpScheduling,
               VM::format("notify_download_piece|piece_idx=%1%|rst=%2%|", piece, result));
  }
  // Done before the map is asked, so the sender record is closed even when the map turns the
  // result down, and a new download of the piece starts with an empty one.
  note_piece_result(piece, result == 1);
  if (m_piece_map->notify_download_piece(piece, result == 1, 0) != 0) {
    // When the map does not take the result, a piece is queued as failed only if the task has it
    // and the result is exactly 0; other values are not queued.
    if (task_has_piece(piece) && result == 0) {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      m_failed_pieces.push_back(piece);
    }
    return -1;
  }
  const int log_id = result == 1 ? kLogPiecePassed : kLogPieceFailed;
  if (result == 1) {
    context().update_max_check_suc_idx(piece);
  } else {
    // Here any result other than 1 counts as failed. The piece is only noted, and
    // collect_finished_pieces reopens it on its next pass.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_reopen_pieces.insert(piece);
  }
  if (log_enabled(log_id)) {
    log_write(log_id, VM::format("%1%|%2%|%3%|%4%", get_pairid().to_hex(), piece, m_facade->window_start(),
                                 m_facade->window_length()));
  }
  return 0;
}

// Passes a chunk's piece result to the map alone: no senders are judged and nothing is queued for
// reopening, unlike in piece_checked.
void CVmNetGrid::notify_download_chunk_piece(int32_t chunk, int32_t piece, int32_t result) {
  if (dump_enabled(kNetGridDataDumpScheduling)) {
    dump_write(kNetGridDataDumpScheduling,
               VM::format("fcb notify download chunk piece|chunk_idx=%1%|piece_idx=%2%|rst=%3%|",
                          chunk, piece, result));
  }
  if (piece < 0) return;
  m_piece_map->notify_download_piece(static_cast<uint32_t>(piece), result == 1, chunk);
}

void CVmNetGrid::collect_finished_pieces() {
  if (m_live) {
    collect_finished_chunks();
    return;
  }
  std::vector<uint32_t> finished;
  m_piece_map->take_finished(finished);
  // This has to follow take_finished, which resets the sub-pieces of failed pieces. With the
  // result opened earlier, the piece would no longer read as failed and would miss that reset.
  reopen_failed_pieces();
  for (uint32_t piece : finished) on_piece_finished(piece);
}

// Taking the finished pieces resets every failed piece to all-free sub-pieces
// but leaves its result at "failed", which would reset it again at every
// pass; the result goes back to open so the new download can complete.
void CVmNetGrid::reopen_failed_pieces() {
  std::set<uint32_t> pieces;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Swapping the set out keeps the lock short, and results noted meanwhile wait for the next
    // pass.
    pieces.swap(m_reopen_pieces);
  }
  auto* map = dynamic_cast<CVmBitArray*>(m_piece_map.get());
  if (map == nullptr) return;
  for (uint32_t piece : pieces) {
    // A piece that has left the map since it failed is skipped.
    if (CVmBit* bit = map->find(piece)) bit->set_result(CVmBit::kOpen);
  }
}

void CVmNetGrid::on_piece_finished(uint32_t piece) {
  if (m_task != nullptr) m_task->on_downloaded(piece, true);
  context().on_piece_downloaded(piece);
  const uint32_t progress = get_download_progress();
  m_pool->broadcast_have(context().window_start(), piece, bitfield());
  // Tested after the task and context have been told of the piece, so the last piece is the one
  // that brings the finish record and the saving of the peak speeds.
  if (progress == 1000) {
    if (dump_enabled(kNetGridDataDumpFinish)) {
      dump_write(kNetGridDataDumpFinish,
                 VM::format("download finish|%1%|%2%|%3%|", get_pairid().to_hex(),
                            local_time_string(), get_piece_count()));
    }
    global_info().save_peak_speeds();
  }
}
