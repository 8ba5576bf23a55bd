#pragma once
// Test support for the task module: an in-memory stand-in for piece storage
// (the file_system_* functions, defined in VmFakeFileSystem_test.cpp) and a
// stand-in download grid that "downloads" a task's pieces from a local file.

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForNet.h"
#include "kernel/fcb/VmStorageRecords.h"

namespace fake_fs {
// Forgets every task's pieces.
void reset();
// Pieces stored for the hash.
size_t stored_pieces(const VM::peer& hash);
// The task's files as storage would list them, and those whose check fails.
void set_files(const VM::peer& hash, std::vector<CSubFileInfo> files, std::vector<std::wstring> missing = {});
// Calls of file_system_open_task_files / file_system_create_file so far.
int32_t opened_count(const VM::peer& hash);
int32_t created_count(const VM::peer& hash);
std::wstring torrent_path(const VM::peer& hash);
std::vector<MP4HeadInfo> mp4_heads(const VM::peer& hash);
// Gives the task a cycle cache (none until then), and the pieces that cache
// was moved to so far.
void set_cycle_cache(const VM::peer& hash);
std::vector<uint32_t> cycle_cache_positions(const VM::peer& hash);
} // namespace fake_fs

// Writes pieces of `source` into the task through its network face, in
// order from the cursor, `per_run` pieces per run(); a reported missing range
// moves the cursor there first. Thread: whoever drives the task.
class CVmFakeGrid : public IPeers {
public:
  CVmFakeGrid(ITaskForNet& task, std::string source, uint32_t per_run)
      : m_task(task), m_source(std::move(source)), m_per_run(per_run) {}

  void resume(bool) override {
    m_state = 1281;
    ++m_resumes;
  }
  void halt() override { m_state = 0; }
  void pause() override {}
  void leave_trackers() override {}
  void scrape_now() override {}
  void reset_global_rate() override {}
  void set_play_status(int32_t) override {}
  void set_play_rate(int32_t) override {}
  void set_position(uint32_t piece, uint64_t) override { m_cursor = piece; }
  void set_read_position(uint32_t) override {}
  void report_missing_range(uint32_t begin, uint32_t end) override {
    m_cursor = begin;
    m_missing_reports.push_back({begin, end});
  }
  void set_read_result(bool) override {}
  void set_head_range(uint32_t, uint32_t) override {}
  void set_tail_range(uint32_t, uint32_t) override {}
  void set_source_state(int32_t source, bool done) override { m_source_done[source] = done; }
  void add_web_addr(int32_t source, const std::wstring& url, int32_t) override {
    m_web_addrs.push_back({source, url});
  }
  int32_t get_pool_state() override { return m_state; }
  bool is_upload_only() override { return false; }
  int32_t get_active_peer_count() override { return 0; }
  int32_t get_temp_peer_count() override { return 0; }
  bool has_peer_info() override { return false; }
  void get_link_counts(int32_t& a, int32_t& b, int32_t& c) override { a = b = c = 0; }
  void get_pool_counts(int32_t& a, int32_t& b) override { a = b = 0; }
  uint32_t get_context_count() override { return 0; }
  void notify_download_piece(int32_t, int32_t) override { ++m_notified; }
  void notify_download_chunk_piece(int32_t, int32_t, int32_t) override {}

  void run() override {
    if (m_state != 1281)
      return;
    std::ifstream in(m_source, std::ios::binary);
    for (uint32_t n = 0; n < m_per_run; ++n) {
      uint32_t total = m_task.get_bitfield()->bit_total();
      for (uint32_t tried = 0; tried < total && m_task.has_piece(m_cursor); ++tried)
        m_cursor = m_cursor + 1 < total ? m_cursor + 1 : 0; // wrap to fill what lies before
      int32_t size = m_task.get_piece_size(m_cursor);
      if (size <= 0 || m_task.has_piece(m_cursor))
        return;
      std::vector<char> piece(static_cast<size_t>(size));
      in.clear();
      in.seekg(static_cast<std::streamoff>(uint64_t{m_cursor} * 262144));
      in.read(piece.data(), size);
      if (m_task.write_piece(piece.data(), m_cursor, 0, size) == 0)
        m_task.on_downloaded(m_cursor, true);
    }
  }

  struct Range {
    uint32_t begin, end;
  };
  std::vector<Range> m_missing_reports;
  std::atomic<int32_t> m_notified{0};
  // Seed sources (0 metafile, 1 description): whether each is done, and the
  // URLs registered for them in order.
  std::map<int32_t, bool> m_source_done;
  std::vector<std::pair<int32_t, std::wstring>> m_web_addrs;
  // Starts of the grid's links (resume) so far.
  int32_t m_resumes = 0;

private:
  ITaskForNet& m_task;
  std::string m_source;
  uint32_t m_per_run;
  uint32_t m_cursor = 0;
  int32_t m_state = 0;
};
