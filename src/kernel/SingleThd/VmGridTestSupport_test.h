/*
 * Supplies the task side, the peer side and the statistics side of a grid test. The grid reads
 * from and writes to FakeNetTask, sends nodes and heads to ScriptedPeer, and its reports end up in
 * RecordingReports, where the test inspects them. The task and peer fakes take no lock; only the
 * report sink does.
 */
#pragma once
// Tests only: a task whose network face answers from plain fields (type,
// pieces held, stored writes, heads list), a scriptable peer for the heads,
// fast-list and metafile tests, and a recording sink for statistics records.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/SingleThd/VmFakePeer_test.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskReport.h"

// Serves type, bitfield, id and heads from fields and keeps written data in memory; reads are
// refused with -1, so stored bytes are checked through written.
class FakeNetTask : public ITaskForNetCommonImplement {
public:
  // The nonzero last id byte keeps this id different from that of a FakeGrid made with the same
  // first byte.
  explicit FakeNetTask(int32_t type = 2, uint32_t pieces = 100, uint8_t hash_byte = 7) : type(type) {
    bits.init(pieces);
    uint8_t bytes[20] = {};
    bytes[0] = hash_byte;
    bytes[19] = 0xAB;
    id.hash = VM::peer(bytes, 20);
  }

  int32_t type;
  CVpBitField bits;
  task_pair_id id;
  // What write_piece answers, and what it stored (piece, offset) -> bytes.
  int32_t write_result = 0;
  // A second write to the same piece and offset replaces the first, so the map shows the final
  // content and not the number of writes.
  std::map<std::pair<uint32_t, uint32_t>, std::string> written;
  // The heads list and whether the task has heads information.
  std::vector<MP4HeadInfo> heads;
  bool has_heads_info = true;
  std::vector<std::vector<MP4HeadInfo>> stored_heads;
  // Goes up on each get_first_file_is_mp4 call, also when there is no heads information to give.
  int heads_fetches = 0;

  void on_timer() override {}
  int32_t get_piece_size(uint32_t piece) override {
    // Every piece has full size, the last one too: with 100 pieces, piece 99 gives 262144 and
    // piece 100 gives 0.
    return piece < bits.bit_total() ? 262144 : 0;
  }
  int32_t read_piece(char*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) override { return -1; }
  int32_t write_piece(const char* buffer, uint32_t piece, uint32_t offset, int32_t length) override {
    // A negative write_result acts as a refused write, with nothing stored. The explicit length
    // keeps zero bytes in the data; it must not be negative, as the cast would make it huge.
    if (write_result >= 0) written[{piece, offset}] = std::string(buffer, static_cast<size_t>(length));
    return write_result;
  }
  int32_t on_downloaded(uint32_t, bool) override { return 0; }
  int32_t get_urgent_piece(std::set<uint32_t>&) override { return 0; }
  bool is_immediate_dispatch() override { return false; }
  bool if_limit_rate_in_buffering_stage() override { return false; }
  bool has_piece(uint32_t piece) override { return bits.test(piece); }
  int32_t get_task_type() override { return type; }
  int32_t get_play_state() override { return 0; }
  int32_t get_state() override { return 1281; }
  int32_t set_state(int32_t) override { return 0; }
  int32_t get_privilege() override { return 0; }
  int32_t get_play_rate() override { return 0; }
  std::wstring get_name() override { return L"fake"; }
  CVmTaskStatisticInfo* get_statistic_info() override { return nullptr; }
  uint32_t get_download_progress() override { return 0; }
  int32_t get_play_status() override { return 0; }
  const task_pair_id* get_pairid() override { return &id; }
  CVpBitField* get_bitfield() override { return &bits; }

  bool get_first_file_is_mp4(std::vector<MP4HeadInfo>& out, bool& is_mp4) override {
    ++heads_fetches;
    // The list is copied even when has_heads_info is false, so callers must go by the result and
    // not by whether the list is empty.
    out = heads;
    is_mp4 = has_heads_info;
    return is_mp4;
  }
  // Takes the list in rather than filling it: a copy is appended to stored_heads and the argument
  // stays unchanged.
  void fetch_mp4_heads(std::vector<MP4HeadInfo>& list) override { stored_heads.push_back(list); }
};

// A peer with the figures the heads and fast-list code read.
class ScriptedPeer : public FakePeer {
public:
  int64_t subpiece_time = 0;
  bool hm = false;
  // Unlike in FakePeer, set_fast_peer changes this, so a test can both preset it and read back the
  // decision.
  bool fast = false;
  bool heads_handshake = true;
  bool prefile_ok = true;
  // Sets flag_b and peer_unchoked_us together in get_status; a test cannot make them differ.
  bool eligible = true;
  std::vector<CVmNode> sent;
  std::vector<std::vector<MP4HeadInfo>> heads_sent;

  int32_t send_node(CVmNode&& node) override {
    sent.push_back(std::move(node));
    return 0;
  }
  bool is_hm_peer() const override { return hm; }
  bool is_fast_peer() override { return fast; }
  void set_fast_peer(bool on) override { fast = on; }
  bool has_mp4_heads() override { return heads_handshake; }
  bool prefile_flag(int32_t which) override {
    // True while prefile_ok holds and this flag has not been cleared. After clear_prefile_flag(0),
    // flag 0 is false and flag 1 still true; an index outside 0 and 1 depends on prefile_ok alone
    // and never touches the array.
    return prefile_ok && !(which >= 0 && which < 2 && prefile_cleared[which]);
  }
  bool prefile_cleared[2] = {false, false};
  void clear_prefile_flag(int32_t which) override {
    if (which >= 0 && which < 2) prefile_cleared[which] = true;
  }
  int32_t send_mp4_heads(const std::vector<MP4HeadInfo>& list) override {
    heads_sent.push_back(list);
    return 0;
  }
  // Replaces the base version, so downloaded, completion and status_calls play no part for this
  // peer.
  int32_t get_status(peer_kernel_info& record) override {
    record.last_subpiece_time = subpiece_time;
    record.flag_b = eligible;
    record.peer_unchoked_us = eligible;
    return 0;
  }
};

// Collects what the task report entry points were given, for one test.
class RecordingReports {
public:
  // The sink captures this, which is why copying is deleted: the object must stay where it is
  // until its destructor takes the sink out again.
  RecordingReports() {
    set_task_report_sink([this](TaskReportChannel channel, const std::string& text) {
      // Guards the appends against each other only. The test reads records and lines without the
      // lock, so it should do so once reporting has stopped.
      std::lock_guard<std::mutex> lock(m_mutex);
      (channel == TaskReportChannel::kUdp ? records : lines).push_back(text);
    });
  }
  // Installs an empty sink before the members are destroyed, so that later reports do not reach a
  // dead object.
  ~RecordingReports() { set_task_report_sink({}); }
  RecordingReports(const RecordingReports&) = delete;
  RecordingReports& operator=(const RecordingReports&) = delete;

  std::vector<std::string> records; // "dt=" records
  std::vector<std::string> lines;   // "/PC/" lines

private:
  std::mutex m_mutex;
};
