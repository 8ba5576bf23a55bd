/*
 * Lets tests drive the task code without real peers and inspect what it did. A ReportRecorder
 * installs itself as the process-wide report sink and sorts incoming text into two vectors, which
 * named() and record_field() then take apart. FakeOwnerTask answers from public fields that a test
 * sets beforehand. RecordingGrid works the other way round: it appends calls from the task to
 * public vectors that a test compares afterwards.
 */
#pragma once
// Test support for the task kinds, play management and reports: a recorder
// of the statistics records, a minimal owner task with settable answers, a
// recording grid, and the extra piece-storage stand-ins (live chunks, file
// playing hash) that VmFakeFileSystemExtra_test.cpp defines.

#include <map>
#include <string>
#include <vector>

#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForAppCommonImplement.h"
#include "kernel/Task/VmTaskReports.h"
#include "kernel/Task/VmTaskReport.h"

namespace fake_fs_extra {
// Forgets chunks, ranges and settings.
void reset();
// The bytes stored for a live chunk.
void put_chunk(const VM::peer& hash, uint32_t seq, const std::string& bytes);
std::string chunk(const VM::peer& hash, uint32_t seq);
// Chunk files deleted by UTC bound, and the last playing hash flag.
std::vector<uint32_t> deleted_by_utc(const VM::peer& hash);
bool playing(const VM::peer& hash);
} // namespace fake_fs_extra

// Collects every record the task layer sends while it lives.
class ReportRecorder {
public:
  ReportRecorder() {
    // The lambda holds `this`, so the recorder must stay where it is while installed. There is one
    // sink for the process: a second recorder takes over from the first, and the destruction of
    // either one removes whichever sink is set. Pushes run under the reporter's mutex, but reads
    // of the vectors do not, so read them once the senders are done.
    set_task_report_sink([this](TaskReportChannel c, const std::string& text) {
      (c == TaskReportChannel::kUdp ? udp : http).push_back(text);
    });
  }
  // The empty function restores normal sending. This body runs before the vectors are destroyed,
  // so no record reaches a dead vector.
  ~ReportRecorder() { set_task_report_sink({}); }
  // Records that begin with "dt=<name>&".
  std::vector<std::string> named(const std::string& name) const {
    std::vector<std::string> out;
    // Only `udp` is searched. The "&" in the prefix keeps "pchoke" from matching a longer type
    // name, and it also means that a record with no field after its type is not found.
    for (const auto& r : udp)
      if (r.rfind("dt=" + name + "&", 0) == 0)
        out.push_back(r);
    return out;
  }
  std::vector<std::string> udp;
  std::vector<std::string> http;
};

// The value of `key` in an "a=1&b=2" record; "<none>" when absent.
inline std::string record_field(const std::string& record, const std::string& key) {
  size_t pos = 0;
  while (pos < record.size()) {
    size_t amp = record.find('&', pos);
    std::string item = record.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (item.rfind(key + "=", 0) == 0)
      return item.substr(key.size() + 1);
    if (amp == std::string::npos)
      break;
    pos = amp + 1;
  }
  return "<none>";
}

// An owner task whose answers the test sets.
class FakeOwnerTask : public ITaskForAppCommonImplement {
public:
  // The hash goes into the pair too, so that get_hash and get_pairid agree; set_pairid does
  // nothing, so they stay that way.
  explicit FakeOwnerTask(VM::peer hash, int32_t type = 2) : m_hash(hash), m_type(type) { m_pair.hash = hash; }
  int32_t get_task_type() override { return m_type; }
  int32_t get_play_state() override { return play_state; }
  // This is task::kStateRunning: the owner looks running whatever set_state or stop was told.
  int32_t get_state() override { return 1281; }
  int32_t set_state(int32_t) override { return 0; }
  int32_t get_privilege() override { return 0; }
  int32_t get_play_rate() override { return 0; }
  std::wstring get_name() override { return L"owner"; }
  CVmTaskStatisticInfo* get_statistic_info() override { return &stats; }
  uint32_t get_download_progress() override { return 0; }
  int32_t get_play_status() override { return 0; }
  const task_pair_id* get_pairid() override { return &m_pair; }
  CVpBitField* get_bitfield() override { return &bits; }
  int32_t start(int32_t) override { return 0; }
  int32_t stop() override { return 0; }
  int32_t on_remove(bool) override { return 0; }
  void set_privilege(int32_t) override {}
  int32_t set_collaborators(message::task_collaborators&) override { return 0; }
  int32_t get_task_info(task::task_info&) override { return 0; }
  int32_t get_subfile_infos(task::task_info&) override { return 0; }
  std::wstring get_task_dir() override { return {}; }
  VM::peer get_hash() override { return m_hash; }
  bool is_entity() override { return false; }
  // The argument is ignored: one bitfield, separate from `bits`, answers for every file.
  CVpBitField get_piece_bitfield(uint64_t) override { return file_bits; }
  void set_pairid(const VM::peer&, const VM::peer&) override {}
  bool query_grid_state() override { return grid_flag; }

  int32_t play_state = 1;
  bool grid_flag = false;
  CVmTaskStatisticInfo stats;
  CVpBitField bits;
  CVpBitField file_bits;

private:
  VM::peer m_hash;
  int32_t m_type;
  task_pair_id m_pair;
};

// A grid that records what the task asks of it.
class RecordingGrid : public IPeers {
public:
  // The state changes along with the log entry: resume gives 1281 and halt gives 0, while pause
  // leaves it as it was. get_pool_state returns it.
  void resume(bool flag) override { calls.push_back(flag ? "resume1" : "resume0"), state = 1281; }
  void halt() override { calls.push_back("halt"), state = 0; }
  void pause() override { calls.push_back("pause"); }
  void leave_trackers() override { calls.push_back("leave"); }
  void scrape_now() override {}
  void reset_global_rate() override { calls.push_back("reset_rate"); }
  void set_play_status(int32_t) override {}
  void set_play_rate(int32_t) override {}
  void set_position(uint32_t piece, uint64_t) override { positions.push_back(piece); }
  void set_read_position(uint32_t piece) override { read_positions.push_back(piece); }
  void report_missing_range(uint32_t b, uint32_t e) override { missing.push_back({b, e}); }
  void set_read_result(bool) override {}
  void set_head_range(uint32_t a, uint32_t n) override { head = {a, n}; }
  void set_tail_range(uint32_t a, uint32_t n) override { tail = {a, n}; }
  // Stored as {state, 1 or 0} to share the Pair type; a negative state would appear as a large
  // unsigned value.
  void set_source_state(int32_t s, bool done) override { sources.push_back({static_cast<uint32_t>(s), done ? 1u : 0u}); }
  void add_web_addr(int32_t s, const std::wstring& url, int32_t primary) override {
    web.push_back({s, primary, url});
  }
  int32_t get_pool_state() override { return state; }
  bool is_upload_only() override { return false; }
  // The peer, link and pool counts are all different (3 to 9), so a report that swaps two of them
  // shows it.
  int32_t get_active_peer_count() override { return 3; }
  int32_t get_temp_peer_count() override { return 4; }
  bool has_peer_info() override { return false; }
  void get_link_counts(int32_t& a, int32_t& b, int32_t& c) override { a = 5, b = 6, c = 7; }
  void get_pool_counts(int32_t& a, int32_t& b) override { a = 8, b = 9; }
  uint32_t get_context_count() override { return 0; }
  void notify_download_piece(int32_t, int32_t) override {}
  void notify_download_chunk_piece(int32_t, int32_t, int32_t) override {}
  void run() override {}

  struct Pair {
    uint32_t a, b;
    // Lets a test compare whole vectors of pairs; Web has no such operator and is compared field
    // by field.
    bool operator==(const Pair&) const = default;
  };
  struct Web {
    int32_t source, primary;
    std::wstring url;
  };
  int32_t state = 0;
  std::vector<std::string> calls;
  std::vector<uint32_t> positions, read_positions;
  std::vector<Pair> missing, sources;
  Pair head{0, 0}, tail{0, 0};
  std::vector<Web> web;
};
