#pragma once
// CVmPeerTaskInterface: the task link of a net grid as its peers pool, its
// peers and the task-management service see it. The net grid implements it;
// tests implement it with a small fake grid. Every operation runs on the
// kernel thread-pool thread.
//
// This face holds the operations the pool and the dispatcher need of the
// grid; the peers' further questions join it as the peer layers land.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"

struct peer_info;

namespace task {
// 32 counters the peers' work steps add into during one network pass.
struct task_status {
  int32_t counters[32] = {};
};
} // namespace task

class CVmPeerTaskInterface {
public:
  virtual ~CVmPeerTaskInterface() = default;

  // --- identity and task values ---
  // The task's 20-byte id; all zero when no task is attached.
  virtual VM::peer get_pairid() = 0;
  // The task's data file path, used as its name in log lines.
  virtual std::wstring get_file_path() = 0;
  // 1 father, 2 entity, 3 boot, 4 live, 5 and 6 virtual, 7 small video.
  virtual int32_t get_task_type() = 0;
  // Per mille; 1000 when the task holds every piece.
  virtual uint32_t get_download_progress() = 0;
  // 0 while the task is not playing.
  virtual int32_t get_play_status() = 0;
  // The privilege the application gave the task (greater ranks lower).
  virtual int32_t get_privilege() = 0;
  // The state the application asked for: 1281 running, 1282 stopped,
  // 1283 paused.
  virtual int32_t get_task_state() = 0;
  // Sets the task's state; 1283 also resets the task statistics.
  virtual void set_task_state(int32_t state) = 0;

  // --- rates and counts ---
  virtual uint32_t get_download_speed() = 0;
  virtual uint32_t get_peak_download_speed() = 0;
  virtual uint32_t get_upload_speed() = 0;
  virtual int32_t get_unchoke_peer_count() = 0;
  virtual int32_t get_upload_peer_count() = 0;
  virtual uint32_t get_max_download_peer_count() = 0;
  virtual uint32_t get_dynamic_max_download_peer_count() = 0;
  virtual uint64_t get_task_down_token() = 0;
  virtual uint32_t get_slide_window_start() = 0;
  virtual bool playpos_approach_downloadpos(uint32_t distance) = 0;

  // --- the pool's pass and start/stop ---
  virtual bool is_immediate_dispatch() = 0;
  // The grid's dispatch pass with the pool's status of this network pass.
  virtual void dispatch(const task::task_status& status) = 0;
  // -1 when no state is held for the small-file kind.
  virtual int32_t get_small_file_state(int32_t kind) = 0;
  virtual void set_upload_only(bool on) = 0;
  virtual void fetch_heads_at_start() = 0;
  virtual void clear_heads() = 0;
  virtual void set_task_token(uint64_t rate, bool code_limit) = 0;
  // Whether the task caps its rate while the player is still buffering
  // (asked when the task is announced).
  virtual bool if_limit_rate_in_buffering_stage() { return false; }
  // The first piece from `index` on that the task lacks; 0 without a task.
  virtual uint32_t first_missing_from(uint32_t index) {
    (void)index;
    return 0;
  }
  // Records once the time from the task's start to event 1, 2 or 3.
  virtual void mark_first_event(int32_t kind) = 0;
  virtual void recover_rate_for_smallfile() = 0;
  // The grid recomputes its own download-rate tokens.
  virtual void recovery_download_rate() = 0;

  // --- admission ---
  // A new peer joined the pool: the grid tells its request strategy
  // (through its data facade).
  virtual void on_first_peer_connect(bool connected) = 0;
};
