#pragma once
// The stored-media part of a virtual task: owns its control data and its
// statistics record, and answers state, progress, pieces, the file check,
// completion from storage and the serving of the stored seed files to peers.
// Pool thread, except the bitfield reads that the control data guards.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/Task/CVmTaskControlData.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/common/VmPeer.h"

class IPeers;
class ITaskForApp;
class IVpPersist;

// The speed record a task fills for the task-tracker queryer.
struct task_speed_info {
  uint8_t play_status = 0;
  uint16_t read_piece = 0;
  uint16_t download_speed = 0; // bytes/s << 10, truncated to 16 bits
  uint16_t upload_speed = 0;
  uint16_t progress = 0;
  uint64_t remaining = 0;
  uint64_t upload_delta = 0;
  uint64_t download_delta = 0;
};

class CVmEntitySubTask {
public:
  // Outcome of the last file check.
  enum CheckOutcome : int32_t { kCheckNone = 0, kCheckAllFailed = 1, kCheckSomeFailed = 2 };
  // Seed-file types served to peers.
  enum SeedType : int32_t { kSeedMetafile = 0, kSeedJson = 1 };

  explicit CVmEntitySubTask(const VM::peer& hash) : m_hash(hash) {}
  virtual ~CVmEntitySubTask() = default;

  // Takes the store over (a previous one is replaced).
  void set_persist(std::unique_ptr<IVpPersist> store);
  CVmTaskControlData* control() { return m_control.get(); }

  int32_t get_state() const { return m_control ? m_control->get_state() : 0; }
  void set_state(int32_t state) {
    if (m_control) {
      m_control->set_state(state);
      report_save_error();
    }
  }
  // A control file that could not be saved stops the task for storage.
  void report_save_error();
  CVmTaskStatisticInfo& statistics() { return m_stats; }
  uint32_t progress() const { return m_stats.get_progress(); }
  // Progress from the stored pieces; remaining time from storage and speed.
  void update_progress();
  // Checks the task's files against the stored pieces (nothing when no piece
  // is stored): the outcome is 1 when every file failed, 2 when some did, and
  // the state becomes 1282 then; a task without files yet (no metafile)
  // keeps outcome 0. The bitfield takes what storage found.
  void check_files();
  // After a failed check: saves the control data, re-creates the task's
  // files and halts its grid; the outcome returns to 0.
  void publish_check();
  // Storage rebuilt the files: state 1282, bitfield from storage, progress,
  // message 542 with the hash on pump queue 1.
  void mark_complete();
  // State 1282, statistics reset.
  void stop();
  bool has_piece(uint32_t piece) const { return !m_control || m_control->has_piece(piece); }
  void on_downloaded(uint32_t piece, bool ok);
  void store_bitfield(const CVpBitField& bits) {
    if (m_control) m_control->set_bitfield(bits);
  }
  // Any thread (a player's or a peer's read that found the piece changed on
  // disk drops it from theirs): a finished task notes that it lost a piece.
  void on_erase_piece(uint32_t piece);
  // Pool thread, from the task's timer after update_progress(): a finished
  // task has let go of its sources and announces nothing, so a piece it lost
  // would never come back and a player reading through it would wait for
  // good. Once a piece was dropped, `task` downloads again: a running task
  // resumes `grid`, a paused seed (the state a loaded finished task keeps)
  // or a task without a grid yet is started. True when it did.
  bool refetch_dropped_pieces(ITaskForApp& task, IPeers* grid);
  void add_download_bytes(uint64_t bytes, int32_t kind);
  void add_upload_bytes(uint64_t bytes, int32_t kind);
  // The short and the detailed status.
  void fill_info(task::task_info& info);
  void fill_detail(task::task_info& info);
  void fill_speed_info(task_speed_info& info);
  // Memory control data becomes a control file: 0 done, 1 already a file,
  // -1 cannot be written.
  int32_t make_persistent();
  // The control data's piece records for the task's faces, with the answers
  // of a task that has none yet: an empty bitfield, -1 for a change, no
  // stored piece.
  CVpBitField* head_bitfield_address();
  int32_t set_head_bitfield(const CVpBitField& bitfield);
  int32_t mark_head_piece(uint32_t piece, bool set);
  uint32_t count_stored_pieces(uint32_t a, uint32_t b);
  CVpBitField copy_bitfield();
  CVpBitField copy_head_bitfield();
  // The stored MP4 heads; the answer (and `is_mp4`) tells whether the first
  // file is an MP4.
  bool get_stored_mp4_heads(std::vector<MP4HeadInfo>& heads, bool& is_mp4);
  // Offers the heads to the control data (which keeps them when it holds
  // none, or when both hold one record) and hands storage the list kept;
  // `heads` comes back as that list.
  void set_mp4_heads(std::vector<MP4HeadInfo>& heads);
  // The stored metafile (type 0) or description backup (type 1) whole:
  // storage's read answer, -1 when the file is missing.
  int32_t read_seed_file(std::vector<char>& buffer, int32_t type);
  // Size of a seed file and, for the description, its 40-byte checksum
  // (`checksum` holds 40 bytes). 0 or -1.
  int32_t get_seed_file_info(int32_t type, int64_t& size, char* checksum);
  // A range of a seed file for a peer; -1 null buffer, -2 unknown type.
  int32_t read_seed_file_range(int32_t type, char* buffer, uint32_t piece, uint64_t offset, int32_t length);
  // The task leaves the kernel: its control data stops being written. The
  // object itself lives until the task does, because piece storage's threads
  // may still be reading its bitfields through a task they hold.
  void release_control_data() {
    if (m_control)
      m_control->detach();
  }
  int32_t check_outcome() const { return m_check_outcome; }

private:
  std::unique_ptr<CVmTaskControlData> m_control;
  CVmTaskStatisticInfo m_stats;
  VM::peer m_hash;
  int32_t m_check_outcome = kCheckNone;
  std::atomic<bool> m_refetch_dropped{false}; // see refetch_dropped_pieces
};
