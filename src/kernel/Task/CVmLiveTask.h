#pragma once
// The task of one live channel (type 4). The channel is cut into chunks
// numbered by sequence; the task learns them from chunk lists its sources
// hand to init_abi_chunk_idx (the first list only fixes the window), keeps
// the stored ones in a sliding bitfield and their records in its chunk
// index, writes and reads chunk data through piece storage's live calls,
// gives the player a playlist built from the index, serves byte ranges of a
// chunk, frees chunks the player is done with, and every 300 s deletes chunk
// files more than 40 minutes older than the chunk being played.
//
// Threads: the pool thread (container, message analysis, web server, grid);
// the index, bitfield and play fields are guarded by the task's mutex, which
// is never held while piece storage or the grid is called.

#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "kernel/Task/CVmChunkInfoMgmt.h"
#include "kernel/Task/CVmLivePlayChokeReport.h"
#include "kernel/Task/CVmTaskPlayManagement.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/CVpSlidingBitField.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForAppCommonImplement.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskUrl.h"
#include "foundation/VmTimer.h"

class CVmLiveTask : public ITaskForAppCommonImplement, public ITaskForNetCommonImplement {
public:
  static constexpr uint32_t kCleanupSeconds = 300;
  static constexpr uint32_t kKeepSeconds = 2400;
  static constexpr uint32_t kReportSeconds = 60;
  // A player refreshes a live playlist at least once a segment (seconds).
  static constexpr int64_t kPlayedWithinMs = 30000;

  CVmLiveTask(const url_def::st_live_task& param, const std::wstring& dir);
  ~CVmLiveTask() override;

  // Whether a player asked for the channel's playlist in the last
  // kPlayedWithinMs (kernel clock).
  bool is_being_played() const;

  // Takes the live stall report (fifth member) and the play management:
  // 100 no record, 106 no live stall report, 107 no play management, else 0.
  int32_t set_collaborators(message::task_collaborators& record) override;

  // A chunk list from a source. The first non-empty one fixes the window and
  // is not stored; later ones are stored and indexed with source code `from`.
  int32_t init_abi_chunk_idx(std::vector<ChunkInfo>& chunks, uint32_t from) override;
  bool has_chunk_info(uint32_t seq) override;
  // A chunk whose segment its media server answered gone is not waited for
  // by the steady playlist (see kMissingChunkWaitMs).
  void on_live_chunk_gone(uint32_t seq) override;
  CVpBitField get_chunk_bits(uint32_t first, uint16_t count) override;
  int32_t get_chunk_infos(std::list<ChunkInfo>& out, uint32_t& first, uint16_t& count) override;
  // The play management's (read end piece, play rate).
  std::pair<uint32_t, int32_t> get_play_management_value() override {
    return m_play ? m_play->get_read_pos_and_rate() : std::pair<uint32_t, int32_t>{0, 0};
  }
  // The grid's peers; -1 without a grid.
  int32_t get_peer_infos(std::list<CVpPeerInfo>& list) override {
    IPeers* grid = get_peers();
    return grid ? grid->get_peer_infos(list) : -1;
  }
  // A live task has no value of its own: 0 and the grid's link counts.
  int32_t get_peer_counts(uint32_t& value, int32_t& a, int32_t& b, int32_t& c) override {
    value = 0;
    a = b = c = 0;
    if (IPeers* grid = get_peers())
      grid->get_link_counts(a, b, c);
    return 0;
  }
  // The live stall report's counters.
  void clear_play_choke() override {
    if (m_choke)
      m_choke->clear_play_choke();
  }
  uint32_t get_play_choke_num() override { return m_choke ? m_choke->get_play_choke_num() : 0; }
  uint32_t get_play_choke_time() override { return m_choke ? m_choke->get_play_choke_time() : 0; }
  void hurry_range(uint32_t begin, uint32_t end);
  int32_t get_channel_utc();
  // The player's window (start point, end point); 0.
  int32_t set_channel_utc(int32_t start, int32_t end);
  const url_def::st_live_task& param() const { return m_param; }
  // The newest chunk the player read, 0 before the first read; reading an
  // earlier chunk again leaves it (and the grid's read position) as it is.
  uint32_t current_chunk();
  uint32_t report_sequence() const { return m_report_sequence; }

  // ITaskCommon
  int32_t get_task_type() override { return 4; }
  int32_t get_play_state() override { return 1; }
  int32_t get_state() override { return m_state; }
  int32_t set_state(int32_t state) override {
    m_state = state;
    return 0;
  }
  int32_t get_privilege() override { return 0; }
  int32_t get_play_rate() override { return 0; }
  std::wstring get_name() override;
  CVmTaskStatisticInfo* get_statistic_info() override { return &m_stats; }
  uint32_t get_download_progress() override { return m_stats.get_progress(); }
  int32_t get_play_status() override { return m_play ? m_play->get_play_status() : 0; }
  const task_pair_id* get_pairid() override { return &m_pair; }
  bool has_cycle_cache() override;
  int32_t get_chunk_info(ChunkInfo& out, uint32_t seq) override;
  CVpBitField* get_bitfield() override { return shared_empty_bitfield(); }

  // ITaskForApp
  int32_t start(int32_t state) override;
  int32_t stop() override;
  int32_t on_remove(bool delete_data) override;
  void set_privilege(int32_t) override {}
  int32_t get_task_info(task::task_info& info) override;
  int32_t get_subfile_infos(task::task_info& info) override;
  std::wstring get_task_dir() override;
  VM::peer get_hash() override { return m_pair.hash; }
  bool is_entity() override { return false; }
  CVpBitField get_piece_bitfield(uint64_t) override { return {}; }
  void set_pairid(const VM::peer& hash, const VM::peer& second) override;
  IPeers* get_peers() override;
  void set_play_status(int32_t status) override;
  bool query_grid_state() override;
  int32_t read_buffer(const std::wstring&, uint64_t, int32_t, int32_t, char*) override { return 0; }
  int32_t read_chunk(uint32_t seq, uint32_t offset, int32_t length, char* buffer) override;
  int64_t get_file_len(const std::wstring&) override { return -1; }
  std::string get_m3u8_file() override;
  int32_t free_chunk(uint32_t seq) override;
  uint32_t count_stored_pieces(uint32_t, uint32_t) override { return 0; }
  CVpBitField copy_bitfield() override { return {}; }

  // ITaskForNet
  void on_timer() override;
  int32_t get_piece_size(uint32_t piece) override;
  int32_t read_piece(char* buffer, uint32_t seq, uint32_t offset, int32_t length, int32_t kind,
                     uint32_t extra) override;
  int32_t write_piece(const char* buffer, uint32_t seq, uint32_t offset, int32_t length) override;
  int32_t on_downloaded(uint32_t seq, bool ok) override;
  int32_t get_urgent_piece(std::set<uint32_t>&) override { return 0; }
  bool is_immediate_dispatch() override { return false; }
  bool if_limit_rate_in_buffering_stage() override { return false; }
  bool has_piece(uint32_t seq) override;
  int32_t add_upload_bytes(uint64_t bytes, int32_t kind) override;
  int32_t add_download_bytes(uint64_t bytes, int32_t kind) override;
  int32_t count_source(int32_t kind) override;

  // How long a steady playlist waits for the next chunk the player needs
  // while a later one is already stored; a chunk that left its origin
  // unfetched is given up then.
  static constexpr int64_t kMissingChunkWaitMs = 6000;

private:
  void send_reports();
  // True while the playlist that lists `listed` must wait for a chunk from
  // `from` on that is announced and not stored yet. REQUIRES: m_mutex held.
  bool waits_for_missing_chunk(uint32_t from, uint32_t listed);

  url_def::st_live_task m_param;
  task_pair_id m_pair;
  const std::wstring m_dir;
  std::atomic<int32_t> m_state{1281};
  CVmTaskStatisticInfo m_stats;
  std::unique_ptr<CVmTaskPlayManagement> m_play;
  std::unique_ptr<CVmPlayChokeReport> m_choke;
  VM::timer m_cleanup_timer;
  VM::timer m_report_timer;
  uint32_t m_report_sequence = 1;
  const uint32_t m_report_id;
  int32_t m_channel_start = 0;
  int32_t m_channel_end = 0;

  mutable std::mutex m_mutex;
  CVmChunkInfoMgmt m_index;        // guarded by m_mutex
  CVpSlidingBitField m_chunk_bits; // guarded by m_mutex
  uint32_t m_current_chunk = 0;    // guarded by m_mutex
  uint32_t m_next_start = 0;       // guarded by m_mutex
  bool m_window_pending = true;    // guarded by m_mutex
  int32_t m_playlist_requests = 0; // guarded by m_mutex
  static constexpr int64_t kNeverAsked = INT64_MIN;
  int64_t m_playlist_asked_ms = kNeverAsked; // guarded by m_mutex
  uint32_t m_missing_chunk = 0;    // guarded by m_mutex: the chunk waited for
  int64_t m_missing_since_ms = 0;  // guarded by m_mutex
  static constexpr size_t kMaxGoneChunks = 64;
  std::set<uint32_t> m_gone_chunks; // guarded by m_mutex: the newest answered gone

  std::mutex m_grid_mutex;
  std::unique_ptr<IPeers> m_grid; // made by the first start; guarded by m_grid_mutex
};
