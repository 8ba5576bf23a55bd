/*
 * Lets client peers run against each other in one process. FakePeerTask answers a peer's questions
 * from public fields that a test sets beforehand, and notes what the peer does in public fields
 * for the test to check. LoopTransport::make_pair links two ends: a sent node is encoded, decoded
 * and put in the other end's inbox, where recv_pkt takes it out. Requests go round a cycle:
 * allocate_requests marks a sub-piece in handed_out once the peer accepts it, and write_subpiece
 * or return_request takes the mark off. Neither class locks its fields, so a pair belongs on one
 * thread.
 */
#pragma once
// Tests only: a fake task for client peers (IVmPeerTask) and an in-memory
// connection pair that carries nodes between two peers through the own
// dialect's codec, so the peer chain runs end to end without sockets.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "kernel/CVPTokenBucket.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "kernel/Peer/peer_stat_info.h"
#include "kernel/Peer/task_slide_info.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/CVmP2pProtocol.h"
#include "kernel/Protocol/peer_node.h"
#include "kernel/fcb/CVpBitField.h"
#include "kernel/netasio/CVmPerHandlePkt.h"

// The byte at `pos` of piece `index` in every fake task.
inline uint8_t fake_piece_byte(uint32_t index, uint32_t pos) { return static_cast<uint8_t>(index * 31 + pos); }

class FakePeerTask : public IVmPeerTask {
public:
  static constexpr uint32_t kSub = 16384;

  explicit FakePeerTask(uint32_t pieces, bool all = false) : bits(pieces, all) {}

  // Scripted answers.
  int32_t kind = 2;
  int32_t decision = 0;   // download_decision
  int32_t evaluation = 0; // evaluate_peer
  bool slots = true;      // need_more_peers
  uint16_t mask = 0;
  bool heads = false;
  uint16_t chosen_mask = 0;
  VM::peer hash{reinterpret_cast<const uint8_t*>("0123456789abcdefghij"), 20};
  task_slide_info window;
  std::set<uint32_t> key_pieces;
  // The pieces this task owns. Writing sub-pieces sets no bit here; a test that wants a piece to
  // count as complete sets the bit itself.
  CVpBitField bits;
  // What the peers did.
  int32_t download_peers = 0;
  int32_t upload_peers = 0;
  std::vector<std::pair<uint32_t, uint32_t>> returned; // (index, offset)
  std::vector<peer_stat_info> stats;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> written;
  int fast_offers = 0;
  int fast_removals = 0;
  int high_offsets = 0;
  int resets = 0;
  std::vector<int32_t> milestones;
  // Sub-pieces given to a peer and neither written nor returned yet, as (index, offset).
  // allocate_requests skips them, so two peers sharing the task are not given the same one at
  // once.
  std::set<std::pair<uint32_t, uint32_t>> handed_out;
  std::vector<int32_t> allocations; // n of every allocate_requests call
  int32_t per_call = 0;             // > 0: at most this many requests per call, as a strategy gives
  std::vector<std::pair<int32_t, uint32_t>> read_aheads; // (kind, index)
  std::vector<std::pair<int32_t, uint32_t>> head_data;  // (head, sub-piece)
  std::vector<int32_t> json_fetches;
  uint64_t uploaded = 0;
  // Scripted answers of the rate, bucket and storage operations.
  int32_t request_kind_answer = 4;
  bool has_json = false;
  bool read_fails = false;
  uint32_t offset_base = 0;
  std::map<uint32_t, std::pair<int32_t, uint32_t>> heads_by_piece; // piece -> (head, base)
  bool limited = false; // offer the three buckets below
  CVPTokenBucket down_bucket;
  CVPTokenBucket second_bucket;
  CVPTokenBucket up_bucket;
  bool paced = false;
  uint32_t buffer_index = 0;
  uint32_t target = 0;
  bool unstable = false;
  bool cache_full = false;
  int32_t slot_answer = 1;
  uint32_t window_start = 0;
  uint32_t rate = 0;

  int32_t task_kind() override { return kind; }
  uint32_t piece_count() override { return bits.bit_total(); }
  bool has_piece(uint32_t index) override { return bits.test(index); }
  const CVpBitField& bitfield() override { return bits; }
  VM::peer info_hash() override { return hash; }
  uint32_t have_percent() override {
    // Counts in thousandths: 3 of 8 pieces gives 3000 / 8 = 375, rounded down. The zero test keeps
    // a task without pieces from dividing by zero.
    return bits.bit_total() == 0 ? 0 : bits.set_count() * 1000 / bits.bit_total();
  }
  void slide_info(task_slide_info& out) override { out = window; }
  int32_t download_peer_count() override { return download_peers; }
  int32_t upload_peer_count() override { return upload_peers; }
  void add_upload_peer_count(int32_t change) override {
    upload_peers += change;
    // The process-wide count moves too, so a test has to bring its upload peers back down or the
    // figure carries over into the next test of the same process. The download count stays local
    // to the task.
    global_info().add_upload_peer_count(change);
  }
  void add_download_peer_count(int32_t change) override { download_peers += change; }
  bool need_more_peers() override { return slots; }
  uint32_t instant_figure = 0;
  uint32_t instant_flag = 0;
  void instant_info_figures(uint32_t& figure, uint32_t& flag) override {
    figure = instant_figure;
    flag = instant_flag;
  }
  int32_t evaluate_peer(IVmPeer&) override { return evaluation; }
  int32_t download_decision(IVmPeer&) override { return decision; }
  int32_t connected_peer_count() override { return 1; }
  int32_t get_candidate_count() override { return 0; }
  void offer_fast_peer(IVmPeer&) override { ++fast_offers; }
  void remove_fast_peer(IVmPeer&) override { ++fast_removals; }
  void reset_candidate(const VM::peer&, uint32_t, uint32_t) override { ++resets; }
  void record_peer_stat(const peer_stat_info& record) override { stats.push_back(record); }
  void return_request(const CVmNode& node, IVmPeer&) override {
    returned.emplace_back(node.w(0), node.w(1));
    // With the pair gone from handed_out, the next allocate_requests may give this sub-piece to
    // any peer again.
    handed_out.erase({node.w(0), node.w(1)});
  }
  int32_t store_pushed_metafile(IVmPeer&, const uint8_t* data, int32_t length) override {
    pushed_metafiles.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return 0;
  }
  std::vector<std::string> pushed_metafiles;
  // Hands out the first sub-pieces of missing pieces the remote has.
  void allocate_requests(IVmPeer& peer, int32_t n, uint32_t) override {
    // Logged before the per_call cap, so the test sees what the peer asked for: with n 10 and
    // per_call 4 the log holds 10, while at most 4 requests go out.
    allocations.push_back(n);
    if (per_call > 0) n = std::min(n, per_call);
    // Pieces are tried from the lowest index up, which makes the order predictable. With n 3,
    // piece 0 missing here but held by the remote, and nothing handed out, the offsets sent are 0,
    // 16384 and 32768.
    for (uint32_t i = 0; i < bits.bit_total() && n > 0; ++i) {
      if (bits.test(i) || !peer.if_has_piece(i)) continue;
      // Each piece is taken as 262144 bytes, 16 sub-pieces of 16384, the task's last piece
      // included.
      for (uint32_t ofs = 0; ofs < 262144 && n > 0; ofs += kSub) {
        if (handed_out.count({i, ofs}) != 0 || written.count({i, ofs}) != 0) continue;
        CVmNode req(peer_msg::kRequest);
        req.set_w(0, i);
        req.set_w(1, ofs);
        req.set_w(2, kSub);
        // A result above zero uses up one of n and marks the sub-piece. A refused one stays
        // unmarked for a later call and the loop moves on to the next offset.
        if (peer.send_node(std::move(req)) > 0) {
          handed_out.insert({i, ofs});
          --n;
        }
      }
    }
  }
  void count_high_offset_request() override { ++high_offsets; }
  void record_milestone(int32_t event) override { milestones.push_back(event); }
  bool is_key_piece(uint32_t index, bool) override { return key_pieces.count(index) != 0; }
  uint32_t slide_window_start() override { return window_start; }
  uint32_t download_rate() override { return rate; }
  int32_t read_subpiece(uint8_t* buffer, uint32_t index, uint32_t offset, uint32_t length, int32_t,
                        int32_t) override {
    if (!bits.test(index) || read_fails) return -1;
    // The value depends on the position in the piece, not in the buffer, so the receiver can check
    // any sub-piece. Index 2, offset 16384, k 1 gives 62 + 16385 = 16447, which is 63 in a byte.
    for (uint32_t k = 0; k < length; ++k) buffer[k] = fake_piece_byte(index, offset + k);
    return 0;
  }
  int32_t write_subpiece(IVmPeer&, const uint8_t* data, uint32_t index, uint32_t offset,
                         uint32_t length) override {
    // Copied, since the caller's buffer need not outlive the call. A second write of the same
    // sub-piece replaces the first, so the map's size counts distinct sub-pieces.
    written[{index, offset}] = std::vector<uint8_t>(data, data + length);
    handed_out.erase({index, offset});
    return 0;
  }
  int32_t request_kind(IVmPeer&, uint32_t, uint32_t) override { return request_kind_answer; }
  bool has_file_type(int32_t type) override { return type == 1 && has_json; }
  void fetch_json_description(IVmPeer&, int32_t size) override { json_fetches.push_back(size); }
  uint32_t subfile_offset_base(int32_t, bool) override { return offset_base; }
  bool head_of_piece(uint32_t index, int32_t& head, uint32_t& base) override {
    // On a miss head and base keep the caller's values, so the result must be looked at first.
    auto it = heads_by_piece.find(index);
    if (it == heads_by_piece.end()) return false;
    head = it->second.first;
    base = it->second.second;
    return true;
  }
  CVPTokenBucket* download_bucket() override { return limited ? &down_bucket : nullptr; }
  VM::flux_bucket* second_download_bucket() override { return limited ? &second_bucket : nullptr; }
  CVPTokenBucket* upload_bucket() override { return limited ? &up_bucket : nullptr; }
  bool pacing_mode_2() override { return paced; }
  uint32_t buffer_piece_index() override { return buffer_index; }
  uint32_t rate_target() override { return target; }
  bool is_download_unstable(int32_t) override { return unstable; }
  bool piece_cache_full() override { return cache_full; }
  int32_t download_slot(IVmPeer&) override { return slot_answer; }
  void add_upload_bytes(uint32_t bytes, int32_t) override { uploaded += bytes; }
  void read_ahead(int32_t kind_, uint32_t index, uint32_t, uint32_t, bool, int32_t) override {
    read_aheads.emplace_back(kind_, index);
  }
  int32_t store_head_data(IVmPeer&, const uint8_t*, int32_t head, uint32_t subpiece, uint32_t, uint32_t) override {
    head_data.emplace_back(head, subpiece);
    return 7;
  }
  uint16_t subfile_mask() override { return mask; }
  uint16_t choose_subfiles(int32_t torrent_size, int32_t json_size) override {
    chosen_sizes.emplace_back(torrent_size, json_size);
    return chosen_mask;
  }
  bool heads_wanted() override { return heads; }
  int64_t subfile_size(int32_t type, uint8_t*) override { return type == 0 ? metafile_size : -1; }
  std::vector<uint8_t> exchange_message(bool second, IVmPeer&) override {
    exchange_asks.push_back(second);
    return exchange_block;
  }
  void add_exchanged_peer(const peer_node& entry, int32_t source) override { exchanged.emplace_back(entry, source); }
  bool init_bitfield_from(const CVpBitField& offered) override {
    // Logged before the refusal below, so offers the task turns down can be checked too.
    bitfield_offers.push_back(offered.bit_total());
    if (!takes_bitfield) return false;
    // The copy brings the offered piece count; clearing afterwards keeps the remote's pieces from
    // counting as owned here.
    bits = offered;
    bits.clear();
    return true;
  }
  std::wstring media_request_text() override { return request_text; }
  void on_pushed_subfile(uint64_t offset, uint64_t size) override { pushed_subfiles.emplace_back(offset, size); }
  std::vector<std::pair<uint64_t, uint64_t>> pushed_subfiles;
  // Peer exchange and the bare-hash task: scripted answers and what arrived.
  std::vector<uint8_t> exchange_block;
  std::vector<bool> exchange_asks;
  std::vector<std::pair<peer_node, int32_t>> exchanged;
  bool takes_bitfield = false;
  std::vector<uint32_t> bitfield_offers;
  std::wstring request_text;
  void fetch_heads(std::vector<MP4HeadInfo>& out, bool& ok) override {
    out = own_heads;
    ok = own_heads_ok;
  }
  void on_heads(IVmPeer&, const std::vector<MP4HeadInfo>& list, bool ok) override {
    heads_answers.emplace_back(list, ok);
  }
  // Seed sub-files and heads: scripted answers and what arrived.
  int64_t metafile_size = -1;
  std::vector<MP4HeadInfo> own_heads;
  bool own_heads_ok = false;
  std::vector<std::pair<int32_t, int32_t>> chosen_sizes;
  std::vector<std::pair<std::vector<MP4HeadInfo>, bool>> heads_answers;
};

// One end of an in-memory connection. Sent nodes other than the handshake
// travel as the own dialect's wire bytes (encoded here, decoded at the other
// end), so a node the codec cannot carry is lost just as on a socket.
class LoopTransport : public CVmPerHandlePkt {
public:
  // Weak, because the ends point at each other and shared pointers would keep both alive for good.
  // Once one end is destroyed, sending from the other gives -1.
  std::weak_ptr<LoopTransport> other;
  Units inbox;
  std::vector<int32_t> sent_types;
  int32_t execute_result = 0;
  int closes = 0;
  int32_t link = kLinkTcp;
  int32_t lose_next = -1; // the next sent node of this type never arrives

  int32_t execute() override { return execute_result; }
  int32_t status() override { return kUsable; }
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt> unit) override {
    // Logged first, so the list also holds nodes that are lost, cannot be encoded or have no other
    // end to go to.
    sent_types.push_back(unit->node.type);
    auto peer = other.lock();
    if (!peer) return -1;
    // Drops a single node, since the filter resets itself. The sender gets 0 as for a delivered
    // node, because a loss on the way is not visible to it.
    if (unit->node.type == lose_next) {
      lose_next = -1;
      return 0;
    }
    auto delivered = std::make_unique<CVpPerIOPkt>();
    delivered->operation = CVpPerIOPkt::kReceive;
    // The handshake goes round the codec, and just its type and payload cross over; argument words
    // set on it do not arrive.
    if (unit->node.type == peer_msg::kHandshake) {
      delivered->node.type = peer_msg::kHandshake;
      delivered->node.set_payload(unit->node.payload());
    } else {
      int32_t length = 0;
      // The first encode has no buffer and serves to learn the length; the second fills a buffer
      // of that size. A node that yields no length or fails to encode is dropped, still with
      // result 0.
      m_codec.encode(unit->node, nullptr, length);
      if (length <= 0) return 0;
      std::vector<uint8_t> wire(static_cast<size_t>(length));
      if (m_codec.encode(unit->node, wire.data(), length) < 0) return 0;
      // The receiving end's codec decodes, as on a real connection. It has to use up the whole
      // wire; left-over bytes or a failed decode give -1 and nothing is delivered.
      if (peer->m_codec.decode(delivered->node, wire.data(), length) != length) return -1;
    }
    peer->inbox.push_back(std::move(delivered));
    return 0;
  }
  int32_t recv_pkt(Units& out) override {
    // Moves the waiting units to the end of the caller's list in arrival order and empties the
    // inbox, so each unit is received once. The result is 0 even when nothing waited.
    out.splice(out.end(), inbox);
    return 0;
  }
  // Only counted; nodes still pass in both directions after a close.
  void close() override { ++closes; }
  int32_t link_type() override { return link; }
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int32_t query_rcv_quantity(int32_t, int32_t) override { return 0; }
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return link; }

  static std::pair<std::shared_ptr<LoopTransport>, std::shared_ptr<LoopTransport>> make_pair() {
    auto a = std::make_shared<LoopTransport>();
    auto b = std::make_shared<LoopTransport>();
    a->other = b;
    b->other = a;
    return {a, b};
  }

private:
  CVmP2pProtocol m_codec;
};
