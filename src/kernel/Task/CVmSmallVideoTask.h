#pragma once
// The small-video task: serves one clip, a byte range of a larger source
// file, to the player. It keeps the source file's piece bitfield, marks every
// piece outside the clip as present so that only the clip's pieces are
// fetched, and answers reads from piece storage (a 30 MB on-demand cycle
// cache the factory starts). Type 7 for a clip fetched over HTTP, 8
// otherwise; it has no father, sub-tasks, metafile or play management.
//
// Placement: the network side places the clip (set_small_video_offset_size),
// once; the task never places it itself, and reads answer -1 until then. A
// type-7 clip is the whole file its media server serves under the media name
// (its bitfield is sized to the clip alone): its grid places it at offset 0
// with the size the application gave when it starts. A type-8 clip lies
// somewhere in a larger source file; it waits for the network side to size
// the bitfield (init_bitfield_from) and place it.
//
// Progress: the share of the clip's own pieces present, in thousandths;
// 1000 exactly when every byte of the clip is stored.
//
// Threads: the pool thread (both faces), the web server's readers
// (read_buffer) and the grid's threads (network face). The bitfield and the
// clip's place are guarded by the task's own mutex; no other lock is taken
// while it is held.

#include <memory>
#include <mutex>

#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForAppCommonImplement.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"

class CVmSmallVideoTask : public ITaskForAppCommonImplement, public ITaskForNetCommonImplement {
public:
  static constexpr uint64_t kCycleCacheBytes = 31457280;

  // type: 7 (HTTP) or 8. size: the clip's length in bytes.
  CVmSmallVideoTask(const VM::peer& hash, const std::wstring& name, uint32_t size, uint8_t type);
  ~CVmSmallVideoTask() override;

  // The clip's place in its source file, known once the source has found it.
  // The first call stores it, marks the pieces outside the clip as present
  // and answers what the cycle cache manager answers for the clip's end;
  // later calls change nothing and answer the first offset. A size of 0
  // places nothing and answers -1.
  int64_t set_small_video_offset_size(int64_t offset, uint64_t size) override;
  // Sizes an empty bitfield like `bits` (all clear): true. A bitfield that
  // has bits already: true only when the clip size is 0.
  bool init_bitfield_from(const CVpBitField& bits) override;
  // The clip's own rule: the piece reaches the clip's end inside its film.
  bool is_last_piece(uint32_t piece) override;
  int64_t get_offset();
  uint64_t get_size() const { return m_size; }

  // ITaskCommon
  int32_t get_task_type() override { return m_type; }
  int32_t get_play_state() override { return 0; }
  int32_t get_state() override { return m_state; }
  int32_t set_state(int32_t state) override {
    m_state = state;
    return 0;
  }
  int32_t get_privilege() override { return 0; }
  int32_t get_play_rate() override { return 0; }
  std::wstring get_name() override { return m_name; }
  CVmTaskStatisticInfo* get_statistic_info() override { return &m_stats; }
  uint32_t get_download_progress() override { return 0; }
  int32_t get_play_status() override { return 0; }
  const task_pair_id* get_pairid() override { return &m_pair; }
  CVpBitField* get_bitfield() override { return &m_bitfield; }

  // ITaskForApp
  int32_t start(int32_t state) override;
  int32_t stop() override;
  int32_t on_remove(bool delete_data) override;
  void set_privilege(int32_t) override {}
  int32_t set_collaborators(message::task_collaborators&) override { return 0; }
  int32_t get_task_info(task::task_info& info) override;
  int32_t get_subfile_infos(task::task_info& info) override;
  std::wstring get_task_dir() override { return {}; }
  VM::peer get_hash() override { return m_pair.hash; }
  bool is_entity() override { return false; }
  CVpBitField get_piece_bitfield(uint64_t) override { return {}; }
  void set_pairid(const VM::peer&, const VM::peer&) override {}
  IPeers* get_peers() override;
  int32_t read_buffer(const std::wstring& file_name, uint64_t offset, int32_t length, int32_t situation,
                      char* buffer) override;
  int32_t on_erase_piece(uint32_t piece) override;
  uint32_t count_stored_pieces(uint32_t a, uint32_t b) override;
  CVpBitField copy_bitfield() override;

  // ITaskForNet
  void on_timer() override {}
  int32_t get_piece_size(uint32_t piece) override;
  int32_t read_piece(char* buffer, uint32_t piece, uint32_t offset, int32_t length, int32_t kind,
                     uint32_t extra) override;
  int32_t write_piece(const char* buffer, uint32_t piece, uint32_t offset, int32_t length) override;
  int32_t on_downloaded(uint32_t piece, bool ok) override;
  int32_t get_urgent_piece(std::set<uint32_t>& pieces) override;
  bool is_immediate_dispatch() override { return false; }
  bool if_limit_rate_in_buffering_stage() override { return false; }
  bool has_piece(uint32_t piece) override;
  int32_t add_download_bytes(uint64_t bytes, int32_t kind) override;

private:
  const uint8_t m_type;
  std::atomic<uint64_t> m_size; // the source may correct it with the clip's place
  const std::wstring m_name;
  task_pair_id m_pair;
  std::atomic<int32_t> m_state{0};
  CVmTaskStatisticInfo m_stats;

  mutable std::mutex m_mutex;
  int64_t m_offset = -1;  // guarded by m_mutex
  CVpBitField m_bitfield; // guarded by m_mutex
  std::mutex m_grid_mutex;
  std::unique_ptr<IPeers> m_grid; // made by the first start; guarded by m_grid_mutex
};
