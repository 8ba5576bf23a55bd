/*
 * Stands in for real peers and for the grid so that pool and dispatch code can run without a
 * network. Code under test calls the virtual methods; answers come from public fields or
 * constants, and calls worth checking leave a counter, a list entry or a journal line. Many
 * setters drop their argument, so a later getter still gives the scripted value. LivePeer and
 * ScriptedPeer derive from the peer here, so a changed default reaches their tests too. Nothing is
 * locked.
 */
#pragma once
// Tests only: a scriptable IVmPeer and a fake grid face for pools, the
// dispatcher and admission tests. The fake peer answers neutral constants
// except for the values a test sets; it counts its work steps and releases.

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernel/Peer/CVmPeerTaskInterface.h"
#include "kernel/Peer/IVmPeer.h"

// Closing is two separate steps: close_peer notes a reason, on_closed counts the release, and
// neither triggers the other. A test can thus tell a requested close from a completed one.
class FakePeer : public IVmPeer {
public:
  // Scripted answers.
  int32_t run_result = 0;
  // Answers both download_rate and max_download_rate, so the two cannot differ unless a subclass
  // overrides one.
  uint32_t rate = 0;
  int32_t mode = kModeActive;
  // Drives two answers at once: is_super_node, and peer_category, which gives 1 when set and 3
  // otherwise.
  bool super_node = false;
  int32_t link = kLinkTcp;
  // Read and written through the two last_error overloads; close_peer does not set it.
  int32_t error = 0;
  uint64_t downloaded = 0;
  uint64_t completion = 0;
  std::set<uint32_t> pieces; // what if_has_piece answers
  bool live = false;
  uint32_t location = 0;
  // The link node the pool handed over (set_link_node); its id is the
  // peer's id.
  VP_PEER_LINK_NODE address;
  // While false, get_address answers null, although get_peer_id still points at the id bytes in
  // address.
  bool has_address = false;
  // What happened to it.
  int runs = 0;
  // Raised by on_closed alone; a value above 1 means the peer was released more than once.
  int closed = 0;
  int status_calls = 0;
  // Counts reset_link_node calls.
  int syncs = 0;
  std::vector<int32_t> close_reasons;
  bool not_interested_sent = false; // what get_status reports
  // The value that came with each command is not kept.
  std::vector<int32_t> commands;    // do_command kinds, in order
  // Not owned, null until attach_task, and only stored: this class makes no call through it.
  CVmPeerTaskInterface* task = nullptr;
  std::shared_ptr<CVmPerHandlePkt> handler;
  // Not owned, so the vector must outlive the peers that write to it. Giving several peers the
  // same vector shows their relative order, such as "run a", "run b", "closed a"; null turns the
  // log off.
  std::vector<std::string>* journal = nullptr; // shared event log across peers
  std::string name;

  // counters must point to at least one element. Element 0 goes up by one per run whatever
  // run_result says, so a failing run is counted as well.
  int32_t do_run(int32_t* counters, int32_t) override {
    ++runs;
    counters[0] += 1;
    if (journal != nullptr) journal->push_back("run " + name);
    return run_result;
  }
  int32_t close_peer(int32_t reason) override {
    // Only the reason is noted; the peer stays usable and is not taken out of any pool.
    close_reasons.push_back(reason);
    return 0;
  }
  void set_per_handle_pkt(std::shared_ptr<CVmPerHandlePkt> h) override { handler = std::move(h); }
  uint32_t calc_marks_value(bool) override { return 0; }
  void attach_task(CVmPeerTaskInterface* t) override { task = t; }
  void announce_have(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void cancel_request(int32_t, uint32_t, uint32_t, uint32_t, int32_t) override {}
  int32_t send_node(CVmNode&&) override { return 0; }
  int32_t drop_queued(int32_t, int32_t) override { return 0; }
  int32_t drop_remote_requests(int32_t) override { return 0; }
  void set_upload_rate(uint32_t) override {}
  // Stays 0 after set_upload_rate, which drops its value.
  uint32_t get_upload_rate() override { return 0; }
  void update_upload_rate(uint32_t) override {}
  bool if_has_piece(uint32_t piece) override { return pieces.count(piece) != 0; }
  int32_t set_slide_win_time_out(uint32_t, uint32_t) override { return 0; }
  int32_t set_time_interval(uint32_t) override { return 0; }
  CVpBitField* get_bitfield() override { return nullptr; }
  // Widens byte by byte, which is right for plain ASCII names only.
  std::wstring to_string() override { return std::wstring(name.begin(), name.end()); }
  std::string to_text() override { return name; }
  std::string to_short_text() override { return name; }
  int32_t free_request_slots() override { return 0; }
  int32_t last_error() override { return error; }
  void last_error(int32_t reason) override { error = reason; }
  // Points into address, so the bytes seen through it follow the next node that is handed over.
  const uint8_t* get_peer_id() const override { return address.peer.id.data(); }
  uint32_t download_rate() override { return rate; }
  uint32_t max_download_rate() override { return rate; }
  uint32_t upload_rate() override { return 0; }
  uint64_t get_marks_value() const override { return 0; }
  int32_t get_peer_mode() const override { return mode; }
  // The place where the handed-over node is stored: it is copied, and from then on get_address is
  // not null.
  void check_prefile(const VP_PEER_LINK_NODE& node) override {
    address = node;
    has_address = true;
  }
  int32_t link_type() override { return link; }
  int32_t peer_category() override { return super_node ? 1 : 3; }
  int32_t get_vmp_peer_type() override { return 9; }
  int32_t send_mp4_heads(const std::vector<MP4HeadInfo>&) override { return -1; }
  bool is_live() const override { return live; }
  CVpBitField* chunk_bitfield(uint32_t) override { return nullptr; }
  bool has_chunk(uint32_t) override { return false; }
  void send_live_have(uint32_t, uint32_t, uint32_t) override {}
  void send_live_donothave(uint32_t) override {}
  bool has_chunk_piece(uint32_t, uint32_t) override { return false; }
  void send_window_update(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  bool is_super_node() const override { return super_node; }
  bool is_hm_peer() const override { return false; }
  void on_closed() override {
    ++closed;
    if (journal != nullptr) journal->push_back("closed " + name);
  }
  bool is_downloading() override { return true; }
  int32_t get_upload_level() override { return 0; }
  void set_time_out(uint64_t) override {}
  // Stays false after set_fast_peer(true), which is ignored here; ScriptedPeer keeps the flag.
  bool is_fast_peer() override { return false; }
  bool is_tokened() override { return false; }
  void set_fast_peer(bool) override {}
  int32_t on_unchoke() override { return 0; }
  uint64_t requests_sent() override { return 0; }
  void reset_link_node() override { ++syncs; }
  VP_PEER_LINK_NODE* get_address() override { return has_address ? &address : nullptr; }
  int32_t do_command(int32_t kind, int32_t) override {
    commands.push_back(kind);
    return 0;
  }
  // Writes three fields and leaves the rest of the record alone, so the caller should pass an
  // initialised one.
  int32_t get_status(peer_kernel_info& record) override {
    ++status_calls;
    record.downloaded_bytes = downloaded;
    record.remote_completion = completion;
    record.sent_not_interested = not_interested_sent;
    return 0;
  }
  int32_t get_detail(CVpPeerInfo&) override { return 0; }
  int32_t link_category() override { return 2; }
  bool prefile_flag(int32_t) override { return false; }
  void clear_prefile_flag(int32_t) override {}
  bool version_above_9() override { return false; }
  bool has_mp4_heads() override { return false; }
  uint32_t get_location() const override { return location; }
};

// A grid whose answers are plain fields.
class FakeGrid : public CVmPeerTaskInterface {
public:
  // The 19 bytes after hash_byte are zero, so grids that must count as different tasks need
  // different hash_byte values. The default type 2 is an entity task.
  explicit FakeGrid(uint8_t hash_byte = 1, int32_t type = 2) : task_type(type) {
    uint8_t bytes[20] = {};
    bytes[0] = hash_byte;
    hash = VM::peer(bytes, 20);
  }

  VM::peer hash;
  int32_t task_type;
  uint32_t progress = 0;
  int32_t play_status = 0;
  int32_t privilege = 0;
  // Starts as paused (1283); a test that needs a running task sets 1281.
  int32_t task_state = 1283;
  // Also the answer for the peak speed, so current and peak are always equal here.
  uint32_t download_speed = 0;
  int32_t upload_peers = 0;
  bool immediate = false;
  int dispatches = 0;
  int recoveries = 0;
  int smallfile_recoveries = 0;
  bool upload_only = false;
  // Answers kind 0; every other kind reads small_file_1. The default -1 means that no state is
  // held.
  int32_t small_file_0 = -1;
  int32_t small_file_1 = -1;
  // One entry per set_task_state call, even when the state does not change. A test that assigns
  // task_state directly leaves no entry, which keeps its setup apart from what the code did.
  std::vector<int32_t> states_told;

  VM::peer get_pairid() override { return hash; }
  // Built from the first id byte in decimal: the default hash_byte 1 gives "task1".
  std::wstring get_file_path() override { return L"task" + std::to_wstring(hash.data()[0]); }
  int32_t get_task_type() override { return task_type; }
  uint32_t get_download_progress() override { return progress; }
  int32_t get_play_status() override { return play_status; }
  int32_t get_privilege() override { return privilege; }
  int32_t get_task_state() override { return task_state; }
  void set_task_state(int32_t state) override {
    task_state = state;
    states_told.push_back(state);
  }
  uint32_t get_download_speed() override { return download_speed; }
  uint32_t get_peak_download_speed() override { return download_speed; }
  uint32_t get_upload_speed() override { return 0; }
  int32_t get_unchoke_peer_count() override { return 0; }
  int32_t get_upload_peer_count() override { return upload_peers; }
  uint32_t get_max_download_peer_count() override { return 18; }
  uint32_t get_dynamic_max_download_peer_count() override { return 18; }
  uint64_t get_task_down_token() override { return 0; }
  uint32_t get_slide_window_start() override { return 0; }
  bool playpos_approach_downloadpos(uint32_t) override { return false; }
  bool is_immediate_dispatch() override { return immediate; }
  // Only counted; the status passed in is not looked at.
  void dispatch(const task::task_status&) override { ++dispatches; }
  int32_t get_small_file_state(int32_t kind) override { return kind == 0 ? small_file_0 : small_file_1; }
  void set_upload_only(bool on) override { upload_only = on; }
  void fetch_heads_at_start() override {}
  void clear_heads() override {}
  void set_task_token(uint64_t rate, bool code_limit) override {
    // Calls with code_limit false leave no trace, so an empty list does not prove that
    // set_task_token was never called.
    if (code_limit) code_limits.push_back(rate);
  }
  bool if_limit_rate_in_buffering_stage() override { return limit_in_buffering; }
  // Ignores the start index, so a test that moves the index must change first_missing itself.
  uint32_t first_missing_from(uint32_t) override { return first_missing; }
  void mark_first_event(int32_t kind) override { first_events.push_back(kind); }
  void recover_rate_for_smallfile() override { ++smallfile_recoveries; }
  void recovery_download_rate() override { ++recoveries; }
  void on_first_peer_connect(bool) override { ++peer_connects; }

  // Counts the calls with false as well as those with true.
  int peer_connects = 0;
  std::vector<int32_t> first_events;
  bool limit_in_buffering = false;
  uint32_t first_missing = 0;
  std::vector<uint64_t> code_limits;
};
