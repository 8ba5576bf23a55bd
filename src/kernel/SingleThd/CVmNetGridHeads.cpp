// The net grid's MP4 heads information: when the task's heads list is
// settled, the check every list passes before it is used or passed on, and
// the routing of compressed head data to the heads manager.
#include <cstdio>

#include "foundation/VmFormat.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmCompressHeadMgmt.h"
#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/Task/ITaskForNet.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kNetGridHeadsDumpScheduling = 7;
constexpr int kLogHeadsInvalid = 96;
// 15 MiB (15 * 1024 * 1024), applied to the plain and the compressed length alike. The bound is
// inclusive: a head of exactly this size passes.
constexpr uint32_t kMaxHeadBytes = 15728640;
constexpr uint32_t kSourceTask = 1;
constexpr uint32_t kSourcePeer = 2;
constexpr uint32_t kSourceServer = 3;

} // namespace

// The list is emptied before the task is looked at, so a grid without a task yields an empty list
// and false, never what the caller had in it.
void CVmNetGrid::fetch_task_heads(std::vector<MP4HeadInfo>& heads, bool& has_info) {
  heads.clear();
  has_info = false;
  if (m_task == nullptr) return;
  bool is_mp4 = false;
  has_info = m_task->get_first_file_is_mp4(heads, is_mp4) && is_mp4;
  // A task whose first file is not MP4 has no heads to give, whatever its
  // control data holds.
  if (!has_info) heads.clear();
}

// Settles the question as far as the task alone can. A list that fails the check leaves it open,
// so that a good list from a peer can still settle it in on_heads_info.
void CVmNetGrid::init_heads_info() {
  if (get_task_type() == task::kLive) {
    m_heads_settled = true;
    return;
  }
  std::vector<MP4HeadInfo> heads;
  bool has_info = true;
  fetch_task_heads(heads, has_info);
  if (!has_info) {
    m_heads_settled = true;
  } else if (!heads.empty()) {
    m_heads_settled = check_heads_info(nullptr, heads);
  }
  // An empty list with information expected: a peer will bring it.
}

// Needs the heads settled and the manager still without any. An empty list is passed on too,
// together with has_info, while a list that fails the check leaves the manager untouched.
void CVmNetGrid::fetch_heads_at_start() {
  if (!m_heads_settled || m_heads->has_heads_info()) return;
  std::vector<MP4HeadInfo> heads;
  bool has_info = true;
  fetch_task_heads(heads, has_info);
  if (heads.empty() || check_heads_info(nullptr, heads)) m_heads->init_heads(heads, has_info);
}

// With valid false the remote has no heads to give, which settles the question with nothing stored
// or broadcast. Every path returns 0, so a rejected list is not visible to the caller.
int32_t CVmNetGrid::on_heads_info(IVmPeer* peer, const std::vector<MP4HeadInfo>& heads, bool valid) {
  if (!valid) {
    m_heads_settled = true;
    return 0;
  }
  if (heads.empty() || !check_heads_info(peer, heads)) return 0;
  // A boot task neither stores the list nor becomes settled by it, yet the list still goes on to
  // the broadcast and the manager below.
  if (!m_heads_settled && get_task_type() != task::kBoot) {
    if (m_task != nullptr) {
      // The task gets a copy, so the list broadcast below stays as it was received.
      std::vector<MP4HeadInfo> kept = heads;
      m_task->fetch_mp4_heads(kept);
    }
    m_heads_settled = true;
  }
  // Once the manager has heads, further good lists end here and are not broadcast a second time.
  if (m_heads->has_heads_info()) return 0;
  m_pool->broadcast_mp4_heads(heads);
  m_heads->init_heads(heads, valid);
  return 0;
}

// Until the heads are settled the caller's list is left as it was, not emptied. After that it
// holds either a checked list or nothing.
void CVmNetGrid::fetch_heads_info(std::vector<MP4HeadInfo>& heads) {
  if (!m_heads_settled) return;
  bool has_info = true;
  fetch_task_heads(heads, has_info);
  if (!heads.empty() && !check_heads_info(nullptr, heads)) heads.clear();
}

bool CVmNetGrid::head_in_task(const MP4HeadInfo& head) {
  const uint64_t pieces = get_piece_count();
  // A huge offset can wrap the sum: 2^64 - 5 plus 10 gives 4 + 1 = 5, which is within the pieces,
  // and only the comparison with the offset rejects it.
  const uint64_t end = head.offset + head.length;
  // The whole head lies within the task's pieces.
  return end <= pieces * kPieceSize && end >= head.offset;
}

// Stops at the first failing head and reports that one alone. An empty list passes, so callers
// that need heads test for emptiness themselves.
bool CVmNetGrid::check_heads_info(IVmPeer* peer, const std::vector<MP4HeadInfo>& heads) {
  uint64_t previous_offset = 0;
  uint64_t previous_length = 0;
  for (size_t i = 0; i < heads.size(); ++i) {
    const MP4HeadInfo& head = heads[i];
    bool ok = head.length >= 1 && head.compressed_length >= 1;
    if (i == 0) {
      ok = ok && head.offset == 0;
    } else {
      // At least one byte must separate two heads. After a head at 0 of length 1000, offset 1000
      // fails and 1001 passes.
      ok = ok && head.offset >= 1 && head.offset > previous_offset && head.offset > previous_offset + previous_length;
    }
    ok = ok && head_in_task(head) && head.length <= kMaxHeadBytes && head.compressed_length <= kMaxHeadBytes;
    if (!ok) {
      report_invalid_heads(peer, static_cast<uint32_t>(i), head);
      return false;
    }
    previous_offset = head.offset;
    previous_length = head.length;
  }
  return true;
}

void CVmNetGrid::report_invalid_heads(IVmPeer* peer, uint32_t index, const MP4HeadInfo& head) {
  uint32_t source = kSourceTask;
  uint32_t address = 0;
  if (peer != nullptr) {
    // Super nodes and hm peers are both reported as servers.
    source = peer->is_super_node() || peer->is_hm_peer() ? kSourceServer : kSourcePeer;
    if (const VP_PEER_LINK_NODE* node = peer->get_address()) address = node->peer.public_ip;
  }
  std::string record = VM::format("dt=heads_info_invalid&ih=%1%&type=%2%&pip=%3%&hidx=%4%&bt=%5%&oofs=%6%&olen=%7%"
                                  "&clen=%8%&hihi=%9%",
                                  get_pairid().to_hex(), source, address, index, get_piece_count(), head.offset,
                                  head.length, head.compressed_length, m_heads_settled ? 1 : 0);
  // The cut falls on the end of the record, so the later fields are lost first.
  if (record.size() > 255) record.resize(255);
  task_report_record(record);
  // Not the same as the record's last field, which tells whether the heads are settled. Between
  // construction and start they can be settled while the manager has none.
  const int32_t initialised = m_heads->has_heads_info() ? 1 : 0;
  if (log_enabled(kLogHeadsInvalid)) {
    log_write(kLogHeadsInvalid,
              VM::format("%1%|%2%|%3%|%4%|%5%", source, address, head.offset, head.length, initialised));
  }
  if (dump_enabled(kNetGridHeadsDumpScheduling)) {
    dump_write(
        kNetGridHeadsDumpScheduling,
        VM::format("heads_info_invalid|source_type=%1%|peer_ip=%2%|invalid_ofs=%3%|invalid_len=%4%|"
                   "has_init_headsinfo=%5%|",
                   source, address, head.offset, head.length, initialised));
  }
}

// m_heads_settled stays as it is, so a later fetch_heads_at_start can fill the manager again.
void CVmNetGrid::clear_heads() { m_heads->reset_heads(); }

// Use the outputs only when this returns true: head is already written when the lookup of its base
// piece fails.
bool CVmNetGrid::head_of_piece(uint32_t index, int32_t& head, uint32_t& base) {
  uint32_t found = 0;
  if (m_heads->head_of_piece(index, found) != 0) return false;
  head = static_cast<int32_t>(found);
  return m_heads->base_piece_of_head(found, base) == 0;
}

uint32_t CVmNetGrid::task_piece_size(uint32_t piece) {
  if (m_task == nullptr) return 0;
  const int32_t size = m_task->get_piece_size(piece);
  // A negative size must not reach the cast, where -1 would become 4294967295.
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

int32_t CVmNetGrid::store_head_data(IVmPeer& peer, const uint8_t* data, int32_t head, uint32_t piece, uint32_t offset,
                                    uint32_t length) {
  if (data == nullptr) return -1;
  return m_heads->write_head_data(peer, data, head, piece, offset, length);
}

int32_t CVmNetGrid::allocate_stream_state_requests(IVmPeer* peer, int32_t& bits, int32_t& subbits, int32_t timeout) {
  if (peer == nullptr || subbits < 1) return 0;
  // The manager takes subbits before bits, the reverse of this method's order. Both are int32_t,
  // so a swap would still compile.
  return m_heads->allocate_head_requests(*peer, subbits, bits, timeout);
}

void CVmNetGrid::get_specified_request_position(uint32_t& piece, uint32_t& subpiece) {
  // Zeroed first, so that without heads the position is the very start of the task.
  piece = 0;
  subpiece = 0;
  m_heads->get_head_request_info(piece, subpiece);
}
