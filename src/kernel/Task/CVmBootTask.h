#pragma once
// A boot request (type 3): before the application opens a media item whose
// task does not exist yet, it fetches the item's metafile (".vmp") and its
// JSON description over HTTP through a grid of its own, checks and stores
// them, makes the series' father task when none exists, and answers the
// application once (message 529 on queue 1: result 1 already known, 0 ok,
// -1 failed, with both stored paths). Then it posts the end message (279 on
// queue 0), whose handler has the container destroy it.
//
// Owned by the task container (at most one), never in its task map.
// Threads: the pool thread only (container, message analysis, its grid).

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForAppCommonImplement.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskUrl.h"

class CVmBootTask : public ITaskForAppCommonImplement, public ITaskForNetCommonImplement {
public:
  static constexpr uint32_t kTimeoutMs = 15000;
  static constexpr int32_t kAnswerId = 529;
  static constexpr int32_t kEndId = 279;

  CVmBootTask();
  ~CVmBootTask() override;

  // Boots the task the record names (hash, metafile URL, description URL,
  // size). A hash the container holds is answered at once with result 1 and
  // that task's paths, with no grid. 0.
  int32_t start_boot(const url_def::boot_task_desc& p);
  // Fetches only the description at `url` for `hash`. 0.
  int32_t start_json_only(const std::wstring& url, const VM::peer& hash);
  int32_t start_download(const url_def::boot_task_desc& p);
  // Before deletion: reports the fetches that failed, closes the grid and,
  // when the metafile arrived, hands the container the boot's duration.
  void destroy_downloader();

  // Flags, for the container and tests.
  bool is_finished() const { return m_finished; }
  bool is_done() const { return m_done; }
  const std::wstring& seed_answer_path() const { return m_seed_answer; }
  const std::wstring& json_answer_path() const { return m_json_answer; }

  // ITaskCommon
  int32_t get_task_type() override { return 3; }
  int32_t get_play_state() override { return 0; }
  int32_t get_state() override { return 1281; }
  int32_t set_state(int32_t) override { return 0; }
  int32_t get_privilege() override { return get_index(); }
  int32_t get_play_rate() override { return 0; }
  std::wstring get_name() override { return {}; }
  CVmTaskStatisticInfo* get_statistic_info() override { return &m_stats; }
  uint32_t get_download_progress() override { return m_stats.get_progress(); }
  int32_t get_play_status() override { return -1; }
  const task_pair_id* get_pairid() override { return &m_pair; }
  CVpBitField* get_bitfield() override { return &m_bitfield; }

  // ITaskForApp
  int32_t start(int32_t) override { return 0; }
  int32_t stop() override { return 0; }
  int32_t on_remove(bool) override;
  void set_privilege(int32_t) override {}
  int32_t set_collaborators(message::task_collaborators&) override { return 0; }
  int32_t get_task_info(task::task_info&) override { return -1; }
  int32_t get_subfile_infos(task::task_info&) override { return -1; }
  std::wstring get_task_dir() override { return {}; }
  VM::peer get_hash() override { return m_pair.hash; }
  bool is_entity() override { return false; }
  CVpBitField get_piece_bitfield(uint64_t) override { return {}; }
  void set_pairid(const VM::peer& hash, const VM::peer& second) override {
    m_pair.hash = hash;
    m_pair.second = second;
  }
  IPeers* get_peers() override { return m_grid.get(); }

  // ITaskForNet
  void on_timer() override;
  int32_t get_piece_size(uint32_t) override { return 0; }
  int32_t read_piece(char*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) override { return -1; }
  int32_t write_piece(const char*, uint32_t, uint32_t, int32_t) override { return -1; }
  int32_t on_downloaded(uint32_t, bool) override { return -1; }
  int32_t get_urgent_piece(std::set<uint32_t>&) override { return -1; }
  bool is_immediate_dispatch() override { return true; }
  bool if_limit_rate_in_buffering_stage() override { return false; }
  int32_t on_vmp_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                      const std::wstring& url, uint32_t server) override;
  int32_t on_json_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                       const std::wstring& url, uint32_t server) override;

private:
  void add_sources(int32_t kind, const std::wstring& url);
  void start_grid(bool flag);
  void answer(int32_t result);
  void post_end();
  void fail();
  uint32_t age_ms() const;

  task_pair_id m_pair;
  int64_t m_task_size = 0;
  bool m_json_only = false;
  bool m_json_failed = false;
  bool m_seed_failed = false;
  bool m_seed_ok = false;
  bool m_json_ok = false;
  bool m_done = false;
  bool m_seed_only = false;
  bool m_finished = false;
  std::wstring m_seed_answer;
  std::wstring m_json_answer;
  uint32_t m_start_tick;
  CVmTaskStatisticInfo m_stats;
  CVpBitField m_bitfield;
  std::unique_ptr<IPeers> m_grid; // while the boot downloads
};
