#pragma once
// The entity task (type 2): downloads, stores and serves the file set of one
// metafile. It binds its grid (made at the first start), piece storage
// (reached by the info hash) and its control data, which holds the task
// state, the stored and head bitfields, the privilege, the play position,
// the task URL and the save folder. The stored-media part (control data,
// statistics, file check, seed files, MP4 heads) is a CVmEntitySubTask; the
// play management and the on-demand stall report come from the factory.
//
// Threads: the pool thread drives both faces; piece storage's threads reach
// only the bitfield queries and notifications, which the control data locks.
// The grid pointer is published under its own mutex.

#include <memory>
#include <mutex>
#include <vector>

#include "kernel/Task/CVmEntitySubTask.h"
#include "kernel/Task/CVmTaskPlayManagement.h"
#include "kernel/Task/CVmVODPlayChokeReport.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForAppCommonImplement.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "foundation/VmTimer.h"

class CVmEntityTask : public ITaskForAppCommonImplement, public ITaskForNetCommonImplement {
public:
  CVmEntityTask();
  ~CVmEntityTask() override;

  // Installs the maker of entity tasks in the task factory.
  static void register_with_factory();

  // Takes the control data, the stall report and the play management: 100
  // no record, 101 no control data, 105 no stall report, 107 no play
  // management; nothing is kept unless all three are there.
  int32_t set_collaborators(message::task_collaborators& record) override;
  CVmEntitySubTask& entity() { return *m_entity; }
  CVmPlayChokeReport* choke_report() { return m_choke.get(); }
  CVmTaskPlayManagement* play_management() { return m_play.get(); }

  // Piece range of key data: the head is ignored by the on-demand grid, the
  // tail is fetched early.
  void set_head_key_data(uint32_t first, uint32_t count) override;
  void set_tail_key_data(uint32_t last, uint32_t count) override;
  int32_t get_tail_range(uint32_t piece, uint32_t& last, uint32_t& count) override;
  void get_speed_info(task_speed_info& info) override;
  // The boot cost and the grid's link counts; -1 without a grid.
  int32_t get_peer_counts(uint32_t& boot_cost, int32_t& a, int32_t& b, int32_t& c) override;
  // Keeps the store as the task's control data (held until set_pairid
  // names the task when it has no hash yet).
  void set_control_data(std::unique_ptr<IVpPersist> store) override;
  int32_t get_peer_infos(std::list<CVpPeerInfo>& list) override;
  std::pair<uint32_t, int32_t> get_play_management_value() override {
    return m_play ? m_play->get_read_pos_and_rate() : std::pair<uint32_t, int32_t>{0, 0};
  }
  // Seed files served to peers and the stored MP4 heads (entity sub-task).
  int32_t read_seed_file(std::vector<char>& buffer, int32_t type) override {
    return m_entity->read_seed_file(buffer, type);
  }
  int32_t get_seed_file_info(int32_t type, int64_t& size, char* checksum) override {
    return m_entity->get_seed_file_info(type, size, checksum);
  }
  int32_t read_seed_file_range(int32_t type, char* buffer, uint32_t piece, uint64_t offset,
                               int32_t length) override {
    return m_entity->read_seed_file_range(type, buffer, piece, offset, length);
  }
  bool get_first_file_is_mp4(std::vector<MP4HeadInfo>& heads, bool& is_mp4) override {
    is_mp4 = false;
    return m_entity->get_stored_mp4_heads(heads, is_mp4);
  }
  void fetch_mp4_heads(std::vector<MP4HeadInfo>& heads) override { m_entity->set_mp4_heads(heads); }
  // The stall report's counters.
  void clear_play_choke() override {
    if (m_choke)
      m_choke->clear_play_choke();
  }
  void clear_subplay_choke() override {
    if (m_choke)
      m_choke->clear_subplay_choke();
  }
  void clear_drag_subplay_choke() override {
    if (m_choke)
      m_choke->clear_drag_subplay_choke();
  }
  uint32_t get_subplay_choke_num() override { return m_choke ? m_choke->get_subplay_choke_num() : 0; }
  uint32_t get_subplay_choke_time() override { return m_choke ? m_choke->get_subplay_choke_time() : 0; }
  uint32_t get_play_choke_num() override { return m_choke ? m_choke->get_play_choke_num() : 0; }
  uint32_t get_play_choke_time() override { return m_choke ? m_choke->get_play_choke_time() : 0; }
  uint32_t get_drag_subplay_choke_num() override { return m_choke ? m_choke->get_drag_subplay_choke_num() : 0; }
  uint32_t get_drag_subplay_choke_time() override { return m_choke ? m_choke->get_drag_subplay_choke_time() : 0; }
  void update_progress() { m_entity->update_progress(); }
  uint32_t boot_cost() const { return m_boot_cost; }

  // ITaskCommon
  int32_t get_task_type() override { return 2; }
  int32_t get_play_state() override { return m_play ? m_play->get_play_state() : 0; }
  int32_t get_state() override;
  int32_t set_state(int32_t state) override;
  int32_t get_privilege() override;
  int32_t get_play_rate() override { return m_play ? m_play->get_play_rate() : 0; }
  std::wstring get_name() override;
  CVmTaskStatisticInfo* get_statistic_info() override { return &m_entity->statistics(); }
  uint32_t get_download_progress() override { return m_entity->progress(); }
  int32_t get_play_status() override { return m_play ? m_play->get_play_status() : 0; }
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
  std::wstring get_vmp_path() override { return m_vmp_path; }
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
  int64_t get_file_len(const std::wstring& file_name) override;
  int32_t set_position(const std::wstring& file_name, uint64_t offset) override;
  int32_t on_rebuild_done() override;
  void get_downloaded_subpieces_by_offset(const std::wstring& file_name, uint64_t offset, int32_t length,
                                          int32_t& total, int32_t& downloaded) override;
  void set_play_rate(int32_t rate) override;
  void check_files() override { m_entity->check_files(); }
  void set_vmp_path(const std::wstring& path) override { m_vmp_path = path; }
  void release_control_data() override { m_entity->release_control_data(); }
  int32_t on_erase_piece(uint32_t piece) override;
  CVpBitField* get_head_bitfield() override;
  int32_t set_head_bitfield(const CVpBitField& bitfield) override;
  int32_t mark_head_piece(uint32_t piece, bool set) override;
  uint32_t count_stored_pieces(uint32_t a, uint32_t b) override;
  CVpBitField copy_bitfield() override;
  CVpBitField copy_head_bitfield() override;
  int32_t list_sub_files(std::vector<CSubFileInfo>& files) override;

  // Hands `bits` to the control data as its downloaded-pieces record.
  virtual void store_bitfield(const CVpBitField& bits) { m_entity->store_bitfield(bits); }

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
  bool has_piece(uint32_t piece) override { return m_entity->has_piece(piece); }
  int32_t add_upload_bytes(uint64_t bytes, int32_t kind) override;
  int32_t add_download_bytes(uint64_t bytes, int32_t kind) override;
  int32_t count_source(int32_t kind) override;
  void get_key_data_range(uint32_t piece, uint32_t& last, uint32_t& count) override {
    get_tail_range(piece, last, count);
  }

private:
  // The timer's work.
  void timer_step();
  CVmTaskControlData* control() { return m_entity->control(); }
  void send_reports();

  task_pair_id m_pair;
  // Keyed by the info hash, so made again when set_pairid names it; a store
  // handed over before that waits in m_pending_store.
  std::unique_ptr<CVmEntitySubTask> m_entity;
  std::unique_ptr<IVpPersist> m_pending_store;
  std::unique_ptr<CVmTaskPlayManagement> m_play;
  std::unique_ptr<CVmPlayChokeReport> m_choke;
  std::wstring m_vmp_path;
  uint32_t m_boot_cost = 0;
  VM::timer m_report_timer;
  std::mutex m_grid_mutex;
  std::unique_ptr<IPeers> m_grid; // made by the first start; guarded by m_grid_mutex
};
