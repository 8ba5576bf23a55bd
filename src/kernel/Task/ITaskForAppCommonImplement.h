#pragma once
// Fixed answers for every application-face operation a task kind need not
// implement: -1 "not supported", 0, false, empty text or an empty bitfield,
// without side effects. Keeps the last error and the index.

#include <atomic>

#include "kernel/Task/ITaskForApp.h"
#include "foundation/VmClock.h"

class ITaskForAppCommonImplement : public ITaskForApp {
public:
  // The one empty bitfield handed out by kinds without a head bitfield.
  static CVpBitField* shared_empty_bitfield();

  void set_last_error(int32_t error) override { m_last_error = error; }
  int32_t get_last_error() override { return m_last_error; }
  std::wstring get_vmp_path() override { return {}; }
  std::wstring get_json_path() override { return {}; }
  std::wstring get_save_path() override { return {}; }
  void set_play_pos(uint16_t, uint32_t) override {}
  void get_play_pos(uint16_t&, uint32_t&) override {}
  std::wstring get_task_url() override { return {}; }
  IPeers* get_peers() override { return nullptr; }
  void clear_play() override {}
  void set_play_state(int32_t) override {}
  void set_play_status(int32_t) override {}
  bool query_grid_state() override { return false; }
  int32_t read_buffer(const std::wstring&, uint64_t, int32_t, int32_t, char*) override { return -1; }
  int32_t read_chunk(uint32_t, uint32_t, int32_t, char*) override { return -1; }
  int64_t get_file_len(const std::wstring&) override { return -1; }
  int32_t set_position(const std::wstring&, uint64_t) override { return 0; }
  int32_t modify_json(std::list<VM::peer>&) override { return -1; }
  int32_t on_rebuild_done() override { return -1; }
  void get_downloaded_subpieces_by_offset(const std::wstring&, uint64_t, int32_t, int32_t&,
                                          int32_t&) override {}
  void set_play_rate(int32_t) override {}
  int32_t add_subtask(ITaskForApp*) override { return -1; }
  void check_files() override {}
  void set_vmp_path(const std::wstring&) override {}
  int32_t get_index() override { return m_index; }
  void set_index(int32_t index) override { m_index = index; }
  void* get_attached() override { return m_attached.load(); }
  // (not reached)
  int32_t set_attached(void* object) override {
    m_attached.store(object);
    return 0;
  }
  void release_control_data() override {}
  int32_t on_erase_piece(uint32_t) override { return -1; }
  std::string get_m3u8_file() override { return {}; }
  int32_t get_virtual_type() override { return 0; }
  int32_t free_chunk(uint32_t) override { return 0; }
  CVpBitField* get_head_bitfield() override { return shared_empty_bitfield(); }
  int32_t set_head_bitfield(const CVpBitField&) override { return -1; }
  int32_t mark_head_piece(uint32_t, bool) override { return -1; }
  uint32_t count_stored_pieces(uint32_t a, uint32_t b) override { return get_bitfield()->count_range(a, b); }
  CVpBitField copy_bitfield() override { return *get_bitfield(); }
  CVpBitField copy_head_bitfield() override { return CVpBitField(); }
  int32_t list_sub_files(std::vector<CSubFileInfo>& files) override {
    task::task_info info;
    int32_t r = get_subfile_infos(info);
    files = std::move(info.subfiles);
    return r;
  }
  void set_control_data(std::unique_ptr<IVpPersist> store) override; // drops it
  void set_head_key_data(uint32_t, uint32_t) override {}
  void set_tail_key_data(uint32_t, uint32_t) override {}
  void get_speed_info(task_speed_info&) override {}
  int32_t get_peer_infos(std::list<CVpPeerInfo>&) override { return -1; }
  void clear_play_choke() override {}
  void clear_subplay_choke() override {}
  void clear_drag_subplay_choke() override {}
  uint32_t get_subplay_choke_num() override { return 0; }
  uint32_t get_subplay_choke_time() override { return 0; }
  uint32_t get_play_choke_num() override { return 0; }
  uint32_t get_play_choke_time() override { return 0; }
  uint32_t get_drag_subplay_choke_num() override { return 0; }
  uint32_t get_drag_subplay_choke_time() override { return 0; }
  int32_t get_peer_counts(uint32_t&, int32_t&, int32_t&, int32_t&) override { return -1; }

  // The play-start delay measure. mark_play_start stores now (kernel ms)
  // once, when the task is played (get_play_state answers 1);
  // get_play_start_delay answers the time since then when it lies between
  // 1 s and 300 s (exclusive), else 0; reset_play_start clears the start,
  // the value beside it and the report flag; report_play_start calls the
  // hook and resets when a start is marked and the report flag is set,
  // else answers -1.
  virtual int32_t report_play_start() {
    if (m_play_start_ms.load() == 0 || !m_play_start_report.load())
      return -1;
    report_play_start_hook();
    reset_play_start();
    return 0;
  }
  virtual uint32_t get_play_start_delay() {
    const uint32_t start = m_play_start_ms.load();
    if (start == 0)
      return 0;
    const uint32_t delay = static_cast<uint32_t>(now_ms()) - start;
    return delay > kPlayStartDelayMinMs && delay < kPlayStartDelayMaxMs ? delay : 0;
  }
  virtual int32_t reset_play_start() {
    m_play_start_ms.store(0);
    m_play_start_value.store(0);
    m_play_start_report.store(false);
    return 0;
  }
  virtual void mark_play_start() {
    if (m_play_start_ms.load() != 0)
      return;
    if (get_play_state() == 1)
      m_play_start_ms.store(static_cast<uint32_t>(now_ms()));
  }
  virtual void report_play_start_hook() {}
  // Does nothing; no kind overrides it.
  // (not reached)
  virtual void hook_1() {}
  void set_play_start_report(bool on) { m_play_start_report.store(on); }

  static constexpr uint32_t kPlayStartDelayMinMs = 1000;
  static constexpr uint32_t kPlayStartDelayMaxMs = 300000;

private:
  std::atomic<int32_t> m_last_error{0};
  std::atomic<int32_t> m_index{-1};
  std::atomic<void*> m_attached{nullptr};
  std::atomic<bool> m_play_start_report{false};
  std::atomic<uint32_t> m_play_start_ms{0}; // kernel ms; 0 = not yet
  std::atomic<uint32_t> m_play_start_value{0};
};
