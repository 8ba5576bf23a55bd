/*
 * Manages heads that arrive gzip-compressed and puts their inflated bytes into the task's grid.
 * init_heads makes a record and a file for each head; the records give heads piece numbers above
 * the task's own, and data and requests are translated from those numbers to positions within a
 * head. Once a file's write reports 1, the head is inflated and its whole sub-pieces are stored.
 * The current state object allocates requests, and erase_finished_heads drops that state's
 * finished files. Records stay until reset_heads.
 */
#include "kernel/SingleThd/CVmCompressHeadMgmt.h"

#include <zlib.h>

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/IHeadsGrid.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kDumpScheduling = 7;
constexpr int kLogUncompress = 91;
constexpr int kLogWritten = 92;
constexpr int kLogHeadsDone = 95;
constexpr int32_t kNodeRequest = 6;
constexpr int32_t kNodeHeadAbsolute = 236;
constexpr uint32_t kCompressHeadMgmtSubpiecesPerPiece = 16;
constexpr int32_t kFirstHeadKind = 1;
constexpr int32_t kOtherHeadsKind = 2;

// Rounds up, so one byte beyond a full piece costs another piece, and 0 bytes give 0. The sum is
// 64-bit because lengths near the 32-bit top would wrap.
uint32_t pieces_of(uint32_t bytes) {
  return static_cast<uint32_t>((static_cast<uint64_t>(bytes) + kPieceSize - 1) / kPieceSize);
}

} // namespace

CVmCompressHeadMgmt::CVmCompressHeadMgmt(IHeadsGrid& grid) : m_grid(grid) {
  m_states.emplace(1, std::make_unique<CVmStmStateBuffering>());
  m_states.emplace(2, std::make_unique<CVmStmStatePlay>());
  m_states.emplace(3, std::make_unique<CVmStmStateEnd>());
  m_current = m_states[3].get();
}

CVmCompressHeadMgmt::~CVmCompressHeadMgmt() {
  m_first_head.clear();
  m_other_heads.clear();
}

// Takes the list once: after a non-empty one, further calls only update the compressed flag until
// reset_heads. An empty list leaves the count at 0, so a later call can still fill it.
int32_t CVmCompressHeadMgmt::init_heads(const std::vector<MP4HeadInfo>& heads, bool compressed) {
  m_heads.compressed = compressed;
  if (!compressed || m_heads.head_count >= 1) return 0;
  m_heads.head_count = static_cast<int32_t>(heads.size());
  if (heads.empty()) return 0;
  for (size_t i = 0; i < heads.size(); ++i) {
    per_head_info record;
    record.index = static_cast<uint32_t>(i);
    record.plain_offset = heads[i].offset;
    record.plain_length = heads[i].length;
    record.compressed_length = heads[i].compressed_length;
    record.piece_count = pieces_of(heads[i].compressed_length);
    m_heads.heads.push_back(record);
  }
  for (const per_head_info& record : m_heads.heads) {
    auto file = std::make_unique<CVmMP4HeadFile>(kHeadFileKind, record, m_grid);
    (record.index == 0 ? m_first_head : m_other_heads).emplace(record.index, std::move(file));
    if (dump_enabled(kDumpScheduling)) {
      dump_write(kDumpScheduling, VM::format("[compress head]init compress head info|other|idx=%1%|", record.index));
    }
  }
  change_state(1);
  return 0;
}

bool CVmCompressHeadMgmt::has_heads_info() const { return !m_heads.compressed || m_heads.head_count != 0; }

// Destroys the files, so pointers from find_head_file end here. The compressed flag and the
// current state stay as they are.
void CVmCompressHeadMgmt::reset_heads() {
  m_heads.head_count = 0;
  m_heads.heads.clear();
  m_first_head.clear();
  m_other_heads.clear();
}

// Head pieces are numbered from the grid's piece count + 1, head after head. With 100 task pieces
// and heads of 3 and 2 pieces, head 0 has 101..103 and head 1 has 104..105, so 104 gives head 1,
// and 100 gives -1 with `head` untouched.
int32_t CVmCompressHeadMgmt::head_of_piece(uint32_t piece, uint32_t& head) const {
  uint64_t base = static_cast<uint64_t>(m_grid.get_piece_count()) + 1;
  for (const per_head_info& record : m_heads.heads) {
    if (piece >= base && piece < base + record.piece_count) {
      head = record.index;
      return 0;
    }
    base += record.piece_count;
  }
  return -1;
}

// The inverse of head_of_piece: head 1 in that example gives 104. It works from the records, so it
// still answers for a head whose file was erased.
int32_t CVmCompressHeadMgmt::base_piece_of_head(uint32_t head, uint32_t& base) const {
  uint64_t at = static_cast<uint64_t>(m_grid.get_piece_count()) + 1;
  for (const per_head_info& record : m_heads.heads) {
    if (record.index == head) {
      base = static_cast<uint32_t>(at);
      return 0;
    }
    at += record.piece_count;
  }
  return -1;
}

CVmMP4HeadFile* CVmCompressHeadMgmt::find_head_file(uint32_t head) {
  for (head_files* map : {&m_first_head, &m_other_heads}) {
    auto found = map->find(head);
    if (found != map->end()) return found->second.get();
  }
  return nullptr;
}

CVmCompressHeadMgmt::head_files* CVmCompressHeadMgmt::head_map(int32_t kind) {
  if (kind == kFirstHeadKind) return &m_first_head;
  if (kind == kOtherHeadsKind) return &m_other_heads;
  return nullptr;
}

void CVmCompressHeadMgmt::change_state(int32_t id) {
  auto found = m_states.find(id);
  if (found != m_states.end()) {
    m_current = found->second.get();
    return;
  }
  // An unknown id falls back to the end state; this member owns the object, as m_current is only a
  // raw pointer.
  m_fallback_state = std::make_unique<CVmStmStateEnd>();
  m_current = m_fallback_state.get();
}

// Returns -2 when the piece belongs to no head, -1 when the head has no file, else 0, whatever the
// write or the inflating gave.
int32_t CVmCompressHeadMgmt::write_head_data(IVmPeer& peer, const uint8_t* data, int32_t head, uint32_t piece,
                                             uint32_t offset, uint32_t length) {
  uint32_t index = static_cast<uint32_t>(head);
  if (head == -1 && !peer.is_super_node() && !peer.is_hm_peer()) {
    if (head_of_piece(piece, index) != 0) return -2;
  }
  uint32_t base = 0;
  // Accepts both numberings: with base 104, piece 105 becomes 1, while piece 1 is below the base
  // and is taken as relative already.
  if (base_piece_of_head(index, base) == 0 && piece >= base) piece -= base;
  CVmMP4HeadFile* file = find_head_file(index);
  if (file == nullptr) return -1;
  if (file->write(static_cast<IVmRequestPeer*>(&peer), data, piece, offset, length, static_cast<int32_t>(base)) == 1) {
    uncompress_head(*file);
  }
  return 0;
}

int32_t CVmCompressHeadMgmt::unzip_head(const uint8_t* data, uint32_t length, uint32_t limit,
                                        std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(limit) + 1, 0);
  z_stream stream{};
  // 16 + MAX_WBITS makes zlib accept the gzip format only, so a zlib or raw deflate stream ends in
  // -1.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return -1;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = length;
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // The output holds one byte more than expected, so a head that inflates
  // longer shows as such without letting a hostile copy grow without bound.
  const int result = inflate(&stream, Z_FINISH);
  const size_t produced = out.size() - stream.avail_out;
  inflateEnd(&stream);
  out.resize(produced);
  // For limit 1000 the buffer has 1001 bytes. A stream of exactly 1001 ends properly and returns
  // 0, and the caller's size comparison catches it; a longer one fills the buffer and gives -2;
  // input that stops early with room left gives -1.
  if (result == Z_STREAM_END) return 0;
  if ((result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0) return -2;
  return -1;
}

int32_t CVmCompressHeadMgmt::uncompress_head(CVmMP4HeadFile& file) {
  const per_head_info record = file.head_record();
  const int64_t started = now_ms();
  std::vector<uint8_t> output;
  int32_t result = unzip_head(file.data(), record.compressed_length, record.plain_length, output);
  if (result == -1) {
    if (dump_enabled(kDumpScheduling)) {
      dump_write(kDumpScheduling,
                 VM::format("[compress head]uncompress compress head imm fail|headidx=%1%|compress_size=%2%|"
                            "uncompress_size=%3%|",
                            record.index, record.compressed_length, record.plain_length));
    }
  } else if (result == -2 || output.size() != record.plain_length) {
    // A stream that ended properly with the wrong number of bytes becomes -2 as well, so only an
    // exact length reaches the grid.
    result = -2;
    if (dump_enabled(kDumpScheduling)) {
      dump_write(kDumpScheduling,
                 VM::format("[compress head]uncompress compress head len fail|headidx=%1%|compress_size=%2%|"
                            "uncompress_size=%3%|rst_len=%4%|",
                            record.index, record.compressed_length, record.plain_length, output.size()));
    }
  }
  const auto ct = static_cast<int32_t>(now_ms() - started);
  // Built before the sub-pieces are written, so rst is the inflate result; the write result goes
  // to the kLogWritten line and the return value.
  std::string report = VM::format("dt=compress_uncompress&ih=%1%&type=1&hidx=%2%&oofs=%3%&olen=%4%&clen=%5%&rst=%6%"
                                  "&ct=%7%",
                                  m_grid.get_pairid().to_hex(), record.index, record.plain_offset,
                                  record.plain_length, record.compressed_length, result, ct);
  if (report.size() > 255) report.resize(255);
  task_report_record(report);
  if (log_enabled(kLogUncompress)) {
    log_write(kLogUncompress, VM::format("%1%|%2%|%3%|%4%|%5%|%6%", record.index, record.plain_offset,
                                         record.plain_length, record.compressed_length, result, ct));
  }
  if (dump_enabled(kDumpScheduling)) {
    dump_write(kDumpScheduling,
               VM::format("[compress head]uncompress compress head|headidx=%1%|compress_size=%2%|uncompress_size=%3%|"
                          "rst=%4%|ct=%5%|",
                          record.index, record.compressed_length, record.plain_length, result, ct));
  }
  if (result == 0) {
    result = write_plain_subpieces(file, output.data(), record.plain_offset, record.plain_length);
    if (log_enabled(kLogWritten)) {
      log_write(kLogWritten, VM::format("%1%|%2%|%3%|%4%|%5%", record.index, record.plain_offset,
                                        record.plain_length, record.compressed_length, result));
    }
  } else if (result == -1) {
    if (dump_enabled(kDumpScheduling)) {
      dump_write(kDumpScheduling, VM::format("[compress head]uncompress fail|head_idx=%1%|", record.index));
    }
    file.switch_to_plain();
  }
  // A copy of the wrong length (-2) is reported and nothing further happens:
  // the head's bytes are ordinary pieces of the task, fetched like any other.
  return result;
}

// Writes only sub-pieces the head covers whole, since the output has just a part of those at its
// edges. With S as the sub-piece size, offset S + 10 and length 3S end at 4S + 10, so the loop
// writes 2S and 3S, the first from output position S - 10. A head without a whole sub-piece writes
// nothing and returns kWritten.
int32_t CVmCompressHeadMgmt::write_plain_subpieces(CVmMP4HeadFile& file, const uint8_t* output, uint64_t offset,
                                                   uint32_t length) {
  const uint64_t end = offset + length;
  // The first whole sub-piece at or after the offset, and the end of the
  // last whole one at or before the end.
  const uint64_t first = (offset + kSubPieceSize - 1) / kSubPieceSize * kSubPieceSize;
  const uint64_t last_end = end / kSubPieceSize * kSubPieceSize;
  std::vector<CVmFailSubpieceInfo> refused;
  for (uint64_t at = first; at + kSubPieceSize <= last_end; at += kSubPieceSize) {
    const auto piece = static_cast<uint32_t>(at / kPieceSize);
    const auto in_piece = static_cast<uint32_t>(at % kPieceSize);
    const auto data_offset = static_cast<uint32_t>(at - offset);
    if (dump_enabled(kDumpScheduling)) {
      dump_write(
          kDumpScheduling,
          VM::format(
              "[compress head]write original subpiece|piece_idx=%1%|subpiece_idx=%2%|head_idx=%3%|",
              piece, in_piece / kSubPieceSize, file.index()));
    }
    if (m_grid.write_local_subpiece(output + data_offset, piece, in_piece, kSubPieceSize) < 0) {
      refused.push_back({data_offset, piece, in_piece, kSubPieceSize});
    }
  }
  if (refused.empty()) return kWritten;
  // `output` is the caller's local buffer and ends with uncompress_head, so the file has to take
  // what it needs during this call.
  file.keep_refused_output(output, length, refused);
  return kRefused;
}

// Brings both request kinds to one head-relative form for the file. Kind 6 has a task-wide piece,
// so 105 with base 104 becomes 1; kind 236 names the head and a byte position in it, split by
// kPieceSize. Returns -2 for a piece of no head and -1 when the head has no file.
int32_t CVmCompressHeadMgmt::return_head_request(const CVmNode& node, IVmPeer* peer) {
  uint32_t head = 0;
  uint32_t piece = 0;
  uint32_t offset = 0;
  uint32_t base = 0;
  if (node.type == kNodeRequest) {
    if (head_of_piece(node.w(0), head) != 0) return -2;
    base_piece_of_head(head, base);
    piece = node.w(0) - base;
    offset = node.w(1);
  } else if (node.type == kNodeHeadAbsolute) {
    head = node.w(0);
    piece = static_cast<uint32_t>(node.w(1) / kPieceSize);
    offset = static_cast<uint32_t>(node.w(1) % kPieceSize);
  }
  // Any other kind carries no position: head 0, piece 0, offset 0.
  if (dump_enabled(kDumpScheduling)) {
    dump_write(kDumpScheduling,
               VM::format("[return_head_request]head_idx=%1%|piece_idx=%2%|offset=%3%|base_piece_idx=%4%|", head,
                          piece, offset, base));
  }
  CVmMP4HeadFile* file = find_head_file(head);
  if (file == nullptr) return -1;
  CVmNode relative(kNodeRequest);
  relative.set_w(0, piece);
  relative.set_w(1, offset);
  relative.set_w(2, node.w(2));
  file->return_request(relative, static_cast<IVmRequestPeer*>(peer));
  return 0;
}

// True also when the file is gone, since only finished heads are erased. False means either a
// piece outside the heads, with the outputs untouched, or an unfinished head, with both set.
bool CVmCompressHeadMgmt::head_state_of_piece(uint32_t piece, uint32_t& head, uint32_t& base) {
  if (head_of_piece(piece, head) != 0) return false;
  base_piece_of_head(head, base);
  CVmMP4HeadFile* file = find_head_file(head);
  return file == nullptr || file->is_done();
}

int32_t CVmCompressHeadMgmt::erase_finished_heads() {
  const int32_t kind = m_current->state_id();
  head_files* map = head_map(kind);
  if (map == nullptr) return 0;
  for (auto it = map->begin(); it != map->end();) {
    it->second->check(m_grid);
    if (!it->second->is_done()) {
      ++it;
      continue;
    }
    if (dump_enabled(kDumpScheduling)) {
      dump_write(kDumpScheduling,
                 VM::format("[compress head]erase some head|stm_state=%1%|head_count=%2%|", kind, map->size()));
    }
    it = map->erase(it);
  }
  // Also true when the map was empty from the start, as the second map is for a single-head task,
  // so the state is told on the first call.
  if (map->empty()) {
    if (log_enabled(kLogHeadsDone)) log_write(kLogHeadsDone, VM::format("%1%", kind));
    // Comes last because the state gets this object and may switch m_current through it.
    m_current->on_heads_done(*this);
  }
  return 0;
}

int32_t CVmCompressHeadMgmt::allocate_head_requests(IVmPeer& peer, int32_t& count, int32_t value_a,
                                                    int32_t value_b) {
  return m_current->allocate_head_requests(*this, peer, count, value_a, value_b);
}

void CVmCompressHeadMgmt::get_head_request_info(uint32_t& out_a, uint32_t& out_b) {
  m_current->get_head_request_info(*this, out_a, out_b);
}
