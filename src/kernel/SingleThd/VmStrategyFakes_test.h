/*
 * Lets strategy code run with no network, disk or real task behind it. A test sets the scripted
 * fields, hands a StrategyContext to the strategy and then reads what the peers and pool recorded.
 * The context only points at the pool and task it is built from, so both must outlive it. Most
 * answers are plain field reads, and recorded calls seldom change a later answer, so a test that
 * needs a changed state must set the field itself.
 */
#pragma once
// Tests only: what the strategy tests drive: a peer whose status record and
// answers are scripted and which records every command it is given, a pool
// face with a plain peer list that records connect posts, a task face of
// plain fields and a data context of plain fields.

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/CVmContextBase.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "kernel/fcb/CVpBitField.h"

// Scripted answers and recorded calls are kept in separate fields. The exception is token_rate,
// which set_upload_rate writes and get_upload_rate reads back.
class StrategyPeer : public FakePeer {
public:
  explicit StrategyPeer(std::string peer_name = "p") { name = std::move(peer_name); }

  // Scripted.
  peer_kernel_info status;
  // Returned whole by get_marks_value but cut to the low 32 bits by calc_marks_value, so larger
  // values make the two differ.
  uint64_t marks = 0;
  int32_t peer_type = 9;
  uint32_t up_speed = 0;
  uint32_t token_rate = 0;
  int32_t slots = 0;
  bool hm = false;
  bool fast = false;
  int32_t level = 0;
  // Recorded.
  std::vector<std::pair<int32_t, int32_t>> commands;
  std::vector<uint32_t> upload_rates;
  std::vector<std::pair<uint32_t, uint32_t>> windows;
  std::vector<uint32_t> intervals;
  std::vector<uint64_t> timeouts;
  std::vector<std::pair<uint32_t, uint32_t>> requests; // (piece, sub-piece)
  std::vector<int32_t> tags;
  int unchokes = 0;
  int marks_computed = 0;
  // The last value given to set_fast_peer. It is kept apart from `fast`, so marking a peer does
  // not change what is_fast_peer answers.
  bool fast_mark = false;

  int32_t get_status(peer_kernel_info& record) override {
    ++status_calls;
    // Copies the whole scripted record, overwriting whatever the caller had put in it.
    record = status;
    return 0;
  }
  uint64_t get_marks_value() const override { return marks; }
  uint32_t calc_marks_value(bool) override {
    ++marks_computed;
    return static_cast<uint32_t>(marks);
  }
  int32_t get_vmp_peer_type() override { return peer_type; }
  uint32_t upload_rate() override { return up_speed; }
  void set_upload_rate(uint32_t value) override { token_rate = value; }
  uint32_t get_upload_rate() override { return token_rate; }
  // Only logged: token_rate keeps its value, so get_upload_rate does not show this update.
  void update_upload_rate(uint32_t value) override { upload_rates.push_back(value); }
  int32_t do_command(int32_t kind, int32_t value) override {
    commands.emplace_back(kind, value);
    return 0;
  }
  // Returns the running count, so the first call gives 1 and not 0.
  int32_t on_unchoke() override { return ++unchokes; }
  int32_t free_request_slots() override { return slots; }
  bool is_hm_peer() const override { return hm; }
  bool is_fast_peer() override { return fast; }
  void set_fast_peer(bool on) override { fast_mark = on; }
  int32_t get_upload_level() override { return level; }
  int32_t set_slide_win_time_out(uint32_t window, uint32_t timeout) override {
    windows.emplace_back(window, timeout);
    return 0;
  }
  int32_t set_time_interval(uint32_t interval) override {
    intervals.push_back(interval);
    return 0;
  }
  void set_time_out(uint64_t timeout) override { timeouts.push_back(timeout); }
  int32_t send_node(CVmNode&& node) override {
    // Word 1 is a byte offset and 16384 is the sub-piece size, so 32768 is recorded as sub-piece
    // 2. The division drops any remainder.
    requests.emplace_back(node.w(0), node.w(1) / 16384);
    // Pushed together with the request, so tags[i] belongs to requests[i].
    tags.push_back(node.tag);
    return 0;
  }

  // The requested pieces in order, each once.
  std::vector<uint32_t> requested_pieces() const {
    std::vector<uint32_t> out;
    for (const auto& r : requests) {
      // Compares with the last entry only, so a run of equal pieces collapses but a later return
      // shows again: 5, 5, 6, 5 gives 5, 6, 5.
      if (out.empty() || out.back() != r.first) out.push_back(r.first);
    }
    return out;
  }
  // True if the pair was given at least once. Order and repeats need a look at `commands` itself.
  bool got_command(int32_t kind, int32_t value) const {
    for (const auto& c : commands) {
      if (c.first == kind && c.second == value) return true;
    }
    return false;
  }
};

// A pool whose counts are scripted, except for the active and super node counts, which are taken
// from `peers` at each call.
class StrategyPool : public IForPeer {
public:
  peer_list peers;
  uint32_t limit = 100;
  int32_t candidates = 50;
  // Scripted only: connect_candidates does not raise it, so a test of repeated posts has to adjust
  // it between rounds.
  int32_t posted = 0;
  std::vector<std::pair<uint32_t, uint32_t>> posts; // (count, destination)

  // Returns the concrete type so that the test can script the peer, while the list shares
  // ownership of the same object.
  std::shared_ptr<StrategyPeer> add(const std::string& name) {
    auto peer = std::make_shared<StrategyPeer>(name);
    peers.push_back(peer);
    return peer;
  }

  peer_list& active_peers() override { return peers; }
  uint32_t peer_limit() override { return limit; }
  int32_t active_peer_count() override { return static_cast<int32_t>(peers.size()); }
  int32_t candidate_count() override { return candidates; }
  int32_t posted_connect_count() override { return posted; }
  // A negative result stands for no tracker figures. Both outputs are left untouched, so a caller
  // must not read them after it.
  int32_t tracker_rates(int32_t&, int32_t&) override { return -1; }
  int32_t faster_suppliers_than_this(IVmPeer*) override { return 0; }
  int32_t connectable = -1; // candidates a connect finds; -1: as many as asked
  int32_t connect_candidates(uint32_t count, uint32_t destination) override {
    // Logs the count asked for, not the count found. With connectable = 3, asking for 8 records 8
    // and returns 3.
    posts.emplace_back(count, destination);
    return connectable < 0 ? static_cast<int32_t>(count)
                           : std::min(connectable, static_cast<int32_t>(count));
  }
  int32_t super_node_count() override {
    int32_t n = 0;
    for (const auto& p : peers) n += p->is_super_node() ? 1 : 0;
    return n;
  }
};

// A task that answers from its fields. Setters for the download rate do nothing, so down_token
// stays as the test left it.
class StrategyTask : public IForTask {
public:
  uint32_t pieces = 100;
  // Sized to match the default `pieces`. Changing `pieces` alone does not resize it, so a test
  // with another count must set both.
  CVpBitField own{100};
  uint32_t progress = 0;
  uint32_t speed = 0;
  uint64_t peer_rate = 0;
  uint64_t down_token = 1048576;
  int32_t unchoked = 0;
  int32_t uploading = 0;
  uint32_t max_download = 18;
  int32_t type = 2;
  int32_t small_file_0 = -1;
  int32_t small_file_1 = -1;
  bool upload_only = false;
  int32_t state = 1281;
  int32_t spare_upload = 10;
  std::set<uint32_t> urgent;
  // Not owned. It stays null unless a test provides a map, and get_piece then returns null.
  IPiece* piece_map = nullptr;
  int32_t grid_mode = 0;
  bool seed_due = false;
  int32_t seed_takes = 0; // sub-pieces the seed sub-files take
  int seed_calls = 0;
  int stream_calls = 0;

  uint32_t get_piece_count() override { return pieces; }
  // Answers with the index itself and does not consult `own`, so a piece the task holds is still
  // reported as the first missing one.
  uint32_t first_missing_from(uint32_t index) override { return index; }
  uint32_t get_download_progress() override { return progress; }
  // The range check comes first, so a piece past the end of the bit field counts as not held and
  // its bit is never tested.
  bool task_has_piece(uint32_t piece) override { return piece < own.bit_total() && own.test(piece); }
  // Reports an empty key range. Tests that need key data script it through StrategyContext::key.
  void get_key_data_range(uint32_t, uint32_t& last, uint32_t& count) override { last = count = 0; }
  VM::peer get_pairid() override { return VM::peer(); }
  uint64_t get_peer_rate() override { return peer_rate; }
  uint64_t get_task_down_token() override { return down_token; }
  void set_download_token_rate(uint64_t) override {}
  void recovery_download_rate() override {}
  IPiece* get_piece() override { return piece_map; }
  bool is_urgent_piece(uint32_t piece, bool) override { return urgent.count(piece) != 0; }

  uint32_t get_download_speed() override { return speed; }
  int32_t get_unchoke_peer_count() override { return unchoked; }
  int32_t get_upload_peer_count() override { return uploading; }
  uint32_t get_max_download_peer_count() override { return max_download; }
  int32_t get_task_type() override { return type; }
  int32_t get_small_file_state(int32_t kind) override { return kind == 0 ? small_file_0 : small_file_1; }
  bool is_upload_only() override { return upload_only; }
  int32_t get_task_state() override { return state; }
  int32_t get_spare_upload_peer_count() override { return spare_upload; }
  const CVpBitField& bitfield() override { return own; }
  std::set<uint32_t> get_urgent_pieces() override { return urgent; }
  int32_t get_grid_mode() override { return grid_mode; }
  bool seed_subfile_requests_due() override { return seed_due; }
  int32_t allocate_seed_subfile_requests(IVmPeer*, int32_t&, int32_t& subbits, int32_t, uint32_t) override {
    ++seed_calls;
    // Takes no more than is left, so the budget cannot go negative: with 5 left and seed_takes 8
    // it ends at 0.
    subbits -= std::min(subbits, seed_takes);
    return 0;
  }
  // Counts the call but leaves both budgets alone, so the strategy carries on with its full
  // allowance.
  int32_t allocate_stream_state_requests(IVmPeer*, int32_t&, int32_t&, int32_t) override {
    ++stream_calls;
    return 0;
  }
};

// The data context that joins the fakes. It overrides the window, status and key-data queries with
// fields, and the rest stays with CVmContextBase.
class StrategyContext : public CVmContextBase {
public:
  StrategyContext(StrategyPool& pool, StrategyTask& task) {
    set_peers_pool(&pool);
    set_task(&task);
  }

  uint32_t start = 10;
  uint32_t length = 20;
  uint32_t play = 10;
  bool buffer_short = false;
  int32_t status = 1;
  bool stable = false;
  bool large_unit = false;
  std::set<uint32_t> media_server_stops; // pieces may_request_piece refuses
  // Keyed by address, so an entry is meaningful only while that peer is alive.
  std::map<const IVmPeer*, uint32_t> interest; // default 1
  key_data_record key{};
  bool read_ok = true;
  // Begin above end makes the default failure range empty.
  uint64_t fail_begin = 1;
  uint64_t fail_end = 0;
  int32_t bit_rate = 0;

  uint32_t window_start() override { return start; }
  uint32_t window_length() override { return length; }
  uint32_t play_index() override { return play; }
  bool is_buffer_short(uint32_t) override { return buffer_short; }
  int32_t download_status() override { return status; }
  bool is_downloading_stable() override { return stable; }
  bool is_large_alloc_unit() override { return large_unit; }
  bool may_request_piece(uint32_t index) override { return media_server_stops.count(index) == 0; }
  uint32_t peer_interest(IVmPeer* peer) override {
    auto it = interest.find(peer);
    return it == interest.end() ? 1 : it->second;
  }
  int32_t key_data_info(key_data_record& out) override {
    out = key;
    return 0;
  }
  // The range is half open: first = 4 and end = 6 cover pieces 4 and 5. A count of 0 switches it
  // off whatever the bounds say.
  bool is_key_data_piece(uint32_t index) override { return key.count != 0 && index >= key.first && index < key.end; }
  bool read_success() override { return read_ok; }
  uint64_t read_fail_begin() override { return fail_begin; }
  uint64_t read_fail_end() override { return fail_end; }
  int32_t stored_value() override { return bit_rate; }
  // The exchange lists as last handed over.
  std::list<peer_info> exchange_1;
  std::list<peer_info> exchange_2;
  void set_exchange_list_1(std::list<peer_info>& peers) override {
    // Copied before the base class gets the list by non-const reference, so the record shows what
    // the strategy passed in.
    exchange_1 = peers;
    CVmContextBase::set_exchange_list_1(peers);
  }
  void set_exchange_list_2(std::list<peer_info>& peers) override {
    exchange_2 = peers;
    CVmContextBase::set_exchange_list_2(peers);
  }
};
