#pragma once
// The face of a task's download grid that the task drives: start and stop,
// play position and state, missing ranges, seed-file sources and the counts
// of the reports. The grid belongs to download scheduling; a task owns its
// grid (made by its network face's create_peers) and calls it on the pool
// thread only.

#include <cstdint>
#include <list>
#include <string>

struct CVpPeerInfo;

class IPeers {
public:
  virtual ~IPeers() = default;

  // Grid start: clears state, starts the peers pool.
  virtual void resume(bool flag) = 0;
  // A value for the grid's two management objects (the small-video task
  // passes 1 right after starting its grid). The grids keep no such value:
  // nothing of their scheduling reads one.
  virtual void set_management_value(int32_t) {}
  // Grid stop: rate limits back to unlimited, state cleared, pool stopped.
  virtual void halt() = 0;
  virtual void pause() = 0;
  // Announces the stop to the trackers and empties the pool.
  virtual void leave_trackers() = 0;
  virtual void scrape_now() = 0;
  virtual void reset_global_rate() = 0;
  virtual void set_play_status(int32_t status) = 0;
  virtual void set_play_rate(int32_t rate) = 0;
  virtual void set_position(uint32_t piece, uint64_t offset) = 0;
  virtual void set_read_position(uint32_t piece) = 0;
  // The pieces [begin, end] a player read did not find: fetch them first.
  virtual void report_missing_range(uint32_t begin, uint32_t end) = 0;
  virtual void set_read_result(bool served) = 0;
  // The task's pieces changed other than through the grid's own downloads
  // (a stored-piece check that ended while the task ran found or cleared
  // some): the grid places its window again from the task's pieces.
  virtual void on_pieces_rechecked() {}
  virtual void set_head_range(uint32_t first, uint32_t count) = 0;
  virtual void set_tail_range(uint32_t last, uint32_t count) = 0;
  // Source 0 metafile, 1 description.
  virtual void set_source_state(int32_t source, bool done) = 0;
  virtual void add_web_addr(int32_t source, const std::wstring& url, int32_t primary) = 0;
  // The error behind a small file that did not arrive in time (kind 5 the
  // metafile, 6 the description; mode 2): the last error of the grid's last
  // source of that kind, -1 when it has none. The grid also sends its
  // small-file time-out report.
  virtual int32_t get_small_file_timeout_info(int32_t kind, int32_t mode) {
    (void)kind;
    (void)mode;
    return -1;
  }
  virtual int32_t get_pool_state() = 0; // 1281 running
  virtual bool is_upload_only() = 0;
  virtual int32_t get_active_peer_count() = 0;
  virtual int32_t get_temp_peer_count() = 0;
  virtual bool has_peer_info() = 0;
  virtual void get_link_counts(int32_t& a, int32_t& b, int32_t& c) = 0;
  virtual void get_pool_counts(int32_t& a, int32_t& b) = 0;
  virtual uint32_t get_context_count() = 0;
  virtual void notify_download_piece(int32_t piece, int32_t result) = 0;
  virtual void notify_download_chunk_piece(int32_t chunk, int32_t piece, int32_t result) = 0;
  // One row per connected peer, sorted as the peers query answers them; -1
  // when the grid keeps no peers pool.
  virtual int32_t get_peer_infos(std::list<CVpPeerInfo>& list) {
    (void)list;
    return -1;
  }
  // One scheduling pass (the task-management service runs it).
  virtual void run() = 0;
};
