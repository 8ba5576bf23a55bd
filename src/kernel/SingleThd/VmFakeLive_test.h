/*
 * A test fills public fields, runs strategy code against the fakes and then reads what was done to
 * them. Answers come from the fields, while effects are only recorded: in the peer's actions and
 * nodes, the task's inserted and the pool's connects. The containers are not tied to each other,
 * so a chunk may be held without being described, and a posted connect changes no count; the test
 * keeps the picture consistent itself. There is no locking.
 */
#pragma once
// Tests only: a live task face, a peers pool face and a scriptable live
// peer for the live context and the live strategies. Everything a strategy
// does to a peer is written to the peer's `actions` as short words
// ("close 25", "cancel 15", "choke", "interest", "unchoke", "rate 9000",
// "window 3/15000", "node 199 start=5 len=12", "req <chunk>/<offset>").

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/Peer/CVmBitArray.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/IForLiveTask.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "kernel/fcb/CVpBitField.h"

// Replaces the parts of FakePeer that live code reads or drives; whatever is not overridden keeps
// FakePeer's answer, so download_rate still comes from the inherited rate.
class LivePeer : public FakePeer {
public:
  // Copied out whole by get_status, so FakePeer's downloaded, completion and not_interested_sent
  // fields have no effect on a live peer, and status_calls stays 0.
  peer_kernel_info status;
  // get_marks_value gives all 64 bits, calc_marks_value only the low 32: a value of 4294967297
  // reads as 1 there.
  uint64_t marks = 0;
  uint32_t up_rate = 0;
  uint32_t max_rate = 0;
  uint64_t sent_requests = 0;
  int32_t free_slots = 0;
  // Independent of partial: a chunk listed only here is reported by has_chunk but has no bitfield.
  std::set<uint32_t> whole_chunks;
  std::map<uint32_t, CVpBitField> partial;
  std::vector<std::string> actions;
  std::vector<CVmNode> nodes;

  explicit LivePeer(std::string label = "p") {
    name = std::move(label);
    live = true;
    // These two are set because get_status hands the record out as it stands; a test that assigns
    // a fresh record to status must set them again.
    status.downloading_piece = -1;
    status.last_subpiece_time = -1;
  }

  int32_t get_status(peer_kernel_info& record) override {
    record = status;
    return 0;
  }
  uint32_t calc_marks_value(bool) override { return static_cast<uint32_t>(marks); }
  uint64_t get_marks_value() const override { return marks; }
  uint32_t upload_rate() override { return up_rate; }
  uint32_t max_download_rate() override { return max_rate; }
  uint64_t requests_sent() override { return sent_requests; }
  int32_t free_request_slots() override { return free_slots; }
  bool has_chunk(uint32_t chunk) override { return whole_chunks.count(chunk) != 0; }
  CVpBitField* chunk_bitfield(uint32_t chunk) override {
    // Looks up without inserting, so asking about an unknown chunk leaves the map as it was. The
    // pointer stays good until that entry is erased.
    auto it = partial.find(chunk);
    return it == partial.end() ? nullptr : &it->second;
  }
  int32_t close_peer(int32_t reason) override {
    actions.push_back("close " + std::to_string(reason));
    // The base call adds the reason to close_reasons as well. The closed counter does not move,
    // since only on_closed raises it.
    return FakePeer::close_peer(reason);
  }
  // Only kind 3 keeps its value in the text; kind 7 with any value becomes "command 7". FakePeer's
  // commands list is not filled for a live peer, so tests look in actions.
  int32_t do_command(int32_t kind, int32_t value) override {
    switch (kind) {
    case 1: actions.push_back("choke"); break;
    case 3: actions.push_back("cancel " + std::to_string(value)); break;
    case 4: actions.push_back("interest"); break;
    default: actions.push_back("command " + std::to_string(kind)); break;
    }
    return 0;
  }
  int32_t on_unchoke() override {
    actions.push_back("unchoke");
    return 0;
  }
  // Recorded only: upload_rate goes on answering up_rate until the test changes it.
  void update_upload_rate(uint32_t rate) override { actions.push_back("rate " + std::to_string(rate)); }
  int32_t set_slide_win_time_out(uint32_t window, uint32_t timeout_ms) override {
    actions.push_back("window " + std::to_string(window) + "/" + std::to_string(timeout_ms));
    return 0;
  }
  int32_t send_node(CVmNode&& node) override {
    // Type 6 reads words 0 and 1 as chunk and offset, so words 3 and 16 give "req 3/16"; other
    // types show word 0 and the low part of word 2.
    if (node.type == 6)
      actions.push_back("req " + std::to_string(node.w(0)) + "/" + std::to_string(node.w(1)));
    else
      actions.push_back("node " + std::to_string(node.type) + " start=" + std::to_string(node.w(0)) +
                        " len=" + std::to_string(node.w_lo(2)));
    // Moved last, because the text above still reads the node.
    nodes.push_back(std::move(node));
    return 0;
  }
  void reset_link_node() override {
    actions.push_back("reset link");
    // Keeps the base count in syncs going next to the action text.
    FakePeer::reset_link_node();
  }
  // Marks the peer as one side of a traits id (the first byte).
  void set_id(uint8_t first) {
    // The other 19 bytes are zero, so two peers given the same first byte have equal ids. Setting
    // has_address makes get_address return the node instead of null.
    uint8_t bytes[20] = {};
    bytes[0] = first;
    address.peer.id = peer_id_t(bytes, 20);
    has_address = true;
  }
};

// Answers from fields with no rules of its own: insert_chunk creates download state, describe
// creates chunk info, and neither marks a chunk as downloaded.
class FakeLiveTask : public IForLiveTask {
public:
  int32_t download_peers = 0;
  int32_t upload_peers = 0;
  int32_t spare_slots = 0;
  uint32_t down_speed = 0;
  uint32_t up_speed = 0;
  bool more_peers = true;
  uint32_t per_peer_rate = 9000;
  int32_t faster = 0;
  std::set<uint32_t> downloaded;              // chunks held
  std::map<uint32_t, ChunkInfo> infos;        // chunks described
  std::map<uint32_t, CVpBitField> piece_bits; // chunks being downloaded
  // The map owns the arrays; chunk_piece_map lends a plain pointer that the caller must not
  // delete.
  std::map<uint32_t, std::unique_ptr<CVmBitArray>> piece_maps;
  // Gets an entry for every insert_chunk call, repeats included, so a test can see a chunk
  // inserted twice.
  std::vector<uint32_t> inserted;

  int32_t download_peer_count() override { return download_peers; }
  int32_t upload_peer_count() override { return upload_peers; }
  int32_t spare_upload_slots() override { return spare_slots; }
  uint32_t download_speed() override { return down_speed; }
  uint32_t upload_speed() override { return up_speed; }
  VM::peer hash_id() override {
    // The same fixed id for every instance, so two fake tasks cannot be told apart by it.
    uint8_t bytes[20] = {0xAB};
    return VM::peer(bytes, 20);
  }
  bool need_more_peers() override { return more_peers; }
  uint32_t rate_per_peer() override { return per_peer_rate; }
  bool is_chunk_downloaded(uint32_t chunk) override { return downloaded.count(chunk) != 0; }
  bool has_chunk_info(uint32_t chunk) override { return infos.count(chunk) != 0; }
  bool get_chunk_info(ChunkInfo& out, uint32_t chunk) override {
    auto it = infos.find(chunk);
    // On false, out is left as the caller passed it.
    if (it == infos.end()) return false;
    out = it->second;
    return true;
  }
  CVpBitField* chunk_piece_bits(uint32_t chunk) override {
    auto it = piece_bits.find(chunk);
    return it == piece_bits.end() ? nullptr : &it->second;
  }
  CVmBitArray* chunk_piece_map(uint32_t chunk) override {
    auto it = piece_maps.find(chunk);
    return it == piece_maps.end() ? nullptr : it->second.get();
  }
  void insert_chunk(uint32_t chunk, uint32_t size) override {
    inserted.push_back(chunk);
    // Rounds up to whole pieces of 262144 bytes: 262144 gives 1, 262145 gives 2. emplace keeps an
    // existing entry, so inserting a chunk again does not wipe its progress.
    piece_bits.emplace(chunk, CVpBitField((size + 262143) / 262144));
    piece_maps.emplace(chunk, std::make_unique<CVmBitArray>());
  }
  // The same answer whatever rate is asked about.
  int32_t faster_suppliers(uint64_t) override { return faster; }

  // Sets index and size only, the rest of the record keeping its defaults. A second call for the
  // same chunk replaces the first.
  void describe(uint32_t chunk, uint32_t size) {
    ChunkInfo info;
    info.chunk_idx = chunk;
    info.chunk_size = size;
    infos[chunk] = info;
  }
};

// Holds the peer list and scripted counts for strategies that look at the pool; limit and
// candidates are only reported, not enforced.
class FakeLivePeers : public IForPeer {
public:
  // Handed out by reference, so changes made by the code under test show up here directly.
  peer_list peers;
  uint32_t limit = 100;
  int32_t candidates = 10;
  int32_t posted = 0;
  int32_t super_nodes = 0;
  int32_t extra_active = 0; // counted as active without being in the list
  std::vector<std::pair<uint32_t, uint32_t>> connects; // (count, kind)

  peer_list& active_peers() override { return peers; }
  uint32_t peer_limit() override { return limit; }
  // With two listed peers and extra_active at 3 the answer is 5.
  int32_t active_peer_count() override { return static_cast<int32_t>(peers.size()) + extra_active; }
  int32_t candidate_count() override { return candidates; }
  int32_t posted_connect_count() override { return posted; }
  // The -1 comes with both output arguments unwritten.
  int32_t tracker_rates(int32_t&, int32_t&) override { return -1; }
  int32_t faster_suppliers_than_this(IVmPeer*) override { return 0; }
  // Claims success for the full count even beyond candidates: asked for 50 with 10 candidates it
  // answers 50, and candidates and posted stay unchanged.
  int32_t connect_candidates(uint32_t count, uint32_t kind) override {
    connects.emplace_back(count, kind);
    return static_cast<int32_t>(count);
  }
  int32_t super_node_count() override { return super_nodes; }

  // The list and the caller share ownership, and the caller gets the LivePeer type back so it can
  // go on scripting a peer already in the pool.
  std::shared_ptr<LivePeer> add(const std::string& label) {
    auto peer = std::make_shared<LivePeer>(label);
    peers.push_back(peer);
    return peer;
  }
};
