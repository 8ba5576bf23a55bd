#pragma once
// A task's play-stall report. A stall is the time from the player's first
// data query to the first served read after a failed one; each stall of a
// plausible length (over 1 s, under 300 s) is reported once by the kind's
// report() and counted in three pairs of counters: play (cleared when
// watching ends), sub-play (cleared when a play period starts) and drag
// sub-play (stalls while the user was dragging).
//
// The factory makes one per playable task: CVmVODPlayChokeReport for
// on-demand tasks, CVmLivePlayChokeReport for live ones. A plain
// CVmPlayChokeReport times and counts nothing it could report: its report()
// sends nothing. The owner (the task) is not owned and must outlive the
// report; without an owner no stall is timed.
//
// Threads: the task's readers and the pool thread, serialised by the task.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"

class ITaskForApp;

class CVmPlayChokeReport {
public:
  explicit CVmPlayChokeReport(ITaskForApp* owner = nullptr) : m_owner(owner) {}
  virtual ~CVmPlayChokeReport() = default;
  CVmPlayChokeReport(const CVmPlayChokeReport&) = delete;
  CVmPlayChokeReport& operator=(const CVmPlayChokeReport&) = delete;

  void set_owner(ITaskForApp* owner) { m_owner = owner; }
  ITaskForApp* owner() const { return m_owner; }

  // A read failed: remembers the hash and the task's download speed then.
  void start_stall(const VM::peer& hash);
  // The player asked what is stored: starts timing unless a stall is being
  // timed already; only while the owner's play state is 1. The stall start.
  uint32_t note_data_query();
  // A read was served: -1 when no stall was timed or none failed; otherwise
  // reports, resets and answers 0.
  int32_t end_stall();
  // Milliseconds since the stall start when above 1,000 and below 300,000,
  // else 0.
  uint32_t stall_duration() const;
  void reset_all();

  // On-demand reads: the file and pieces of a failed read and the drag
  // detector. The base ignores them.
  virtual void update_drag(const std::wstring&, uint32_t) {}
  virtual void set_filename(const std::wstring&) {}
  virtual void set_piece_idx_begin_and_len(uint32_t, uint32_t) {}

  void add_choke_count(uint32_t n);
  void add_choke_time(uint32_t t);
  void add_drag_choke_count(uint32_t n) { m_drag_subplay_choke_num += n; }
  void add_drag_choke_time(uint32_t t) { m_drag_subplay_choke_time += t; }
  void clear_play_choke();
  void clear_subplay_choke();
  void clear_drag_subplay_choke();

  uint32_t get_play_choke_num() const { return m_play_choke_num; }
  uint32_t get_play_choke_time() const { return m_play_choke_time; }
  uint32_t get_subplay_choke_num() const { return m_subplay_choke_num; }
  uint32_t get_subplay_choke_time() const { return m_subplay_choke_time; }
  uint32_t get_drag_subplay_choke_num() const { return m_drag_subplay_choke_num; }
  uint32_t get_drag_subplay_choke_time() const { return m_drag_subplay_choke_time; }

protected:
  // Sends the stall's record and counts it; 0, or -1 without an owner.
  virtual int32_t report() { return 0; }

  // What every kind's stall record carries beside its own fields.
  struct StallFigures {
    uint32_t ct = 0;  // stall length, ms
    uint32_t pt = 0;  // time between the two clock readings
    uint32_t msf = 0; // media-server count of the owner's statistics
    int32_t dfms = 0; // the owner's grid has peer information
    uint32_t pcn = 0; // stalls counted before this one
    uint32_t mds = 0; // the owner's peak download speed
    uint32_t ds = 0;  // download speed at the failed read, KiB/s
    uint32_t nds = 0; // download speed now, KiB/s
  };
  // Measures the stall and reads the owner's figures; false when the stall
  // is not of a plausible length (nothing is sent or counted then).
  // REQUIRES: an owner.
  bool measure_stall(StallFigures& f) const;
  // Sends the "dt=pchoke" record with the kind's position fields, writes the
  // kind's dump line (category 14; `eleventh` names its eleventh value,
  // `pct`) and log line 701 (`sixth` is their sixth value), tells the login
  // server and counts the stall in the play and sub-play counters.
  void send_stall(const StallFigures& f, int32_t pn, int32_t bgn, int32_t end, uint32_t pct, int64_t sixth,
                  const char* eleventh);

  bool m_started = false;
  VM::peer m_hash;
  uint32_t m_start_rate = 0;
  uint32_t m_stall_start = 0;
  uint32_t m_play_choke_num = 0;
  uint32_t m_play_choke_time = 0;
  uint32_t m_subplay_choke_num = 0;
  uint32_t m_subplay_choke_time = 0;
  uint32_t m_drag_subplay_choke_num = 0;
  uint32_t m_drag_subplay_choke_time = 0;
  ITaskForApp* m_owner;
};
