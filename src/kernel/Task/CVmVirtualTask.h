#pragma once
// The task behind every on-demand play and download: an assembly of the
// metafile and description sub-tasks, the entity sub-task (control data and
// statistics), the play management, the stall report and the download grid.
// It maps player reads onto storage and the grid, answers piece sizes and
// urgent pieces before the metafile is known, and orders start and stop.
//
// Threads: the pool thread drives both faces. Piece storage's threads reach
// only the bitfield queries and notifications, which the control data locks.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/Task/CVmEntitySubTask.h"
#include "kernel/Task/CVmJsonSubTask.h"
#include "kernel/Task/CVmPlayChokeReport.h"
#include "kernel/Task/CVmTaskPlayManagement.h"
#include "kernel/Task/CVmVmpSubTask.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForAppCommonImplement.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/Task/VmTaskUrl.h"
#include "foundation/VmTimer.h"

class CVmVirtualTask : public ITaskForAppCommonImplement, public ITaskForNetCommonImplement {
public:
  explicit CVmVirtualTask(const url_def::CVmVirtualTaskParam& param);
  ~CVmVirtualTask() override;

  // First missing collaborator: 100 null, 104 entity, 101 control data,
  // 102 metafile, 103 description (kind 1), 105 stall report, 107 play
  // management; 0 when all are taken over.
  int32_t set_collaborators(message::task_collaborators& record) override;
  void set_virtual_type(int32_t kind) { m_kind = kind; }
  void set_have_preload_task() { m_have_preload = true; }
  uint32_t get_read_pos() const { return m_read_piece; }
  void set_json_path(const std::wstring& path);
  const url_def::CVmVirtualTaskParam& param() const { return m_param; }
  CVmTaskControlData* control_data();
  CVmVmpSubTask* vmp_subtask() { return m_vmp.get(); }
  CVmJsonSubTask* json_subtask() { return m_json.get(); }
  CVmEntitySubTask* entity_subtask() { return m_entity.get(); }
  // Memory control data becomes a control file (the preload keeps a task).
  int32_t make_persistent();
  // New control data for the entity sub-task; progress is recomputed.
  void set_control_data(std::unique_ptr<IVpPersist> store) override;
  void get_speed_info(task_speed_info& info) override;
  // The last piece of the file holding `piece` and how many pieces before
  // it to fetch early; 0.
  int32_t get_tail_range(uint32_t piece, uint32_t& last, uint32_t& tail_count) override;
  // Seed files served to peers (entity sub-task).
  int32_t read_seed_file(std::vector<char>& buffer, int32_t type) override;
  int32_t get_seed_file_info(int32_t type, int64_t& size, char* checksum) override;
  int32_t read_seed_file_range(int32_t type, char* buffer, uint32_t piece, uint64_t offset,
                               int32_t length) override;
  // No heads information before the metafile, nor for a task whose first
  // file is not MP4; an MP4 task without a stored list waits for a peer's.
  bool get_first_file_is_mp4(std::vector<MP4HeadInfo>& heads, bool& is_mp4) override;
  void fetch_mp4_heads(std::vector<MP4HeadInfo>& heads) override;
  std::pair<uint32_t, int32_t> get_play_management_value() override;
  int32_t get_peer_infos(std::list<CVpPeerInfo>& list) override;
  // Out value 0 and the grid's link counts; -1 without a grid.
  int32_t get_peer_counts(uint32_t& value, int32_t& a, int32_t& b, int32_t& c) override;
  // The stall report's counters.
  void clear_play_choke() override;
  void clear_subplay_choke() override;
  void clear_drag_subplay_choke() override;
  uint32_t get_subplay_choke_num() override;
  uint32_t get_subplay_choke_time() override;
  uint32_t get_play_choke_num() override;
  uint32_t get_play_choke_time() override;
  uint32_t get_drag_subplay_choke_num() override;
  uint32_t get_drag_subplay_choke_time() override;

  // ITaskCommon
  int32_t get_task_type() override { return m_kind == 3 ? task::kVirtualPreload : task::kVirtual; }
  int32_t get_play_state() override;
  int32_t get_state() override;
  int32_t set_state(int32_t state) override;
  int32_t get_privilege() override;
  int32_t get_play_rate() override;
  std::wstring get_name() override;
  CVmTaskStatisticInfo* get_statistic_info() override;
  uint32_t get_download_progress() override;
  int32_t get_play_status() override;
  const task_pair_id* get_pairid() override { return &m_pair; }
  bool has_cycle_cache() override;
  CVpBitField* get_bitfield() override;

  // ITaskForApp
  int32_t start(int32_t state) override;
  int32_t stop() override;
  int32_t on_remove(bool delete_data) override;
  void set_privilege(int32_t priority) override;
  int32_t get_task_info(task::task_info& info) override;
  int32_t get_subfile_infos(task::task_info& info) override;
  std::wstring get_task_dir() override;
  VM::peer get_hash() override { return m_pair.hash; }
  bool is_entity() override { return true; }
  CVpBitField get_piece_bitfield(uint64_t offset) override;
  void set_pairid(const VM::peer& hash, const VM::peer& second) override;
  std::wstring get_vmp_path() override;
  std::wstring get_json_path() override;
  std::wstring get_save_path() override;
  void set_play_pos(uint16_t file_index, uint32_t offset) override;
  void get_play_pos(uint16_t& file_index, uint32_t& offset) override;
  std::wstring get_task_url() override;
  IPeers* get_peers() override;
  void clear_play() override;
  void set_play_state(int32_t command) override;
  void set_play_status(int32_t status) override;
  bool query_grid_state() override;
  int32_t read_buffer(const std::wstring& file_name, uint64_t offset, int32_t length, int32_t situation,
                      char* buffer) override;
  int64_t get_file_len(const std::wstring&) override { return 0; }
  int32_t set_position(const std::wstring& file_name, uint64_t offset) override;
  void get_downloaded_subpieces_by_offset(const std::wstring& file_name, uint64_t offset, int32_t length,
                                          int32_t& total, int32_t& downloaded) override;
  void set_play_rate(int32_t rate) override;
  void set_vmp_path(const std::wstring& path) override;
  void release_control_data() override;
  int32_t on_erase_piece(uint32_t piece) override;
  int32_t on_rebuild_done() override;
  void check_files() override;
  int32_t get_virtual_type() override { return m_kind; }
  CVpBitField* get_head_bitfield() override;
  int32_t set_head_bitfield(const CVpBitField& bitfield) override;
  int32_t mark_head_piece(uint32_t piece, bool set) override;
  uint32_t count_stored_pieces(uint32_t a, uint32_t b) override;
  CVpBitField copy_bitfield() override;
  CVpBitField copy_head_bitfield() override;
  int32_t list_sub_files(std::vector<CSubFileInfo>& files) override;

  // ITaskForNet
  void on_timer() override { timer_step(); }
  int32_t get_piece_size(uint32_t piece) override;
  int32_t read_piece(char* buffer, uint32_t piece, uint32_t offset, int32_t length, int32_t kind,
                     uint32_t extra) override;
  int32_t write_piece(const char* buffer, uint32_t piece, uint32_t offset, int32_t length) override;
  int32_t on_downloaded(uint32_t piece, bool ok) override;
  int32_t get_urgent_piece(std::set<uint32_t>& pieces) override;
  bool is_immediate_dispatch() override { return false; }
  bool if_limit_rate_in_buffering_stage() override { return true; }
  int32_t on_vmp_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                      const std::wstring& url, uint32_t server) override;
  int32_t on_json_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                       const std::wstring& url, uint32_t server) override;
  bool has_piece(uint32_t piece) override;
  int32_t add_upload_bytes(uint64_t bytes, int32_t kind) override;
  int32_t add_download_bytes(uint64_t bytes, int32_t kind) override;
  int32_t count_source(int32_t kind) override;
  std::wstring get_seed_file_name() override;

private:
  // The timer's work.
  void timer_step();
  // Read by piece storage's threads; follows the metafile sub-task.
  bool metafile_ready() const { return m_metafile_ready; }
  void refresh_metafile_ready() { m_metafile_ready = m_vmp && m_vmp->is_ready(); }
  uint64_t total_length();
  void start_seed_downloads();
  // The flux report (periodic and at stop) and the task-detail report (stop).
  void report_flux();
  void report_detail();

  url_def::CVmVirtualTaskParam m_param;
  task_pair_id m_pair;
  int32_t m_kind = 1;
  bool m_have_preload = false;
  std::atomic<uint32_t> m_read_piece{0};
  VM::timer m_report_timer;
  std::unique_ptr<CVmVmpSubTask> m_vmp;
  std::unique_ptr<CVmJsonSubTask> m_json;
  std::unique_ptr<CVmEntitySubTask> m_entity;
  std::unique_ptr<CVmTaskPlayManagement> m_play;
  std::unique_ptr<CVmPlayChokeReport> m_choke;
  // Made once by the first start and kept until the task dies; published
  // under the mutex because piece storage's threads notify it.
  mutable std::mutex m_grid_mutex;
  std::unique_ptr<IPeers> m_grid;
  std::atomic<bool> m_metafile_ready{false};
};
