#pragma once
// A task's control data: the task's IVpPersist store (a control file, or
// memory for tasks that keep no file yet) behind one lock.
//
// Why the lock: the store itself is single-owner, but piece storage's
// threads read a task's bitfields through the task entry points
// (task_bitfield_has_piece, task_mark_head_piece, ...) while the pool thread
// marks pieces. Every access goes through this object; the store is never
// handed out.
//
// Every change is written by the store at once (CVpPersist saves the whole
// file through a temporary file and rename), except finished pieces: the
// first after a quiet second is saved at once, those that follow within
// kSaveEveryMs wait for flush_pieces() (the task's timer, once a dispatch
// pass), so a fast download saves its control file a few times a second
// instead of at every piece: the dispatch pass's timer saves when it last
// saved kFlushEveryMs ago or more, else leaves the pieces to a later pass
// (at the short dispatch period a save every pass cost the pool thread more
// than the pieces' requests); any other call of the timer saves at once. A
// kill in between loses only the record of pieces the data files hold: the
// fingerprint saved with the record no longer matches, and the check on
// load finds and keeps them.
//
// Lifetime: owned by the task's entity sub-task. After remove() or detach()
// the values stay readable but nothing is written again (the task is
// leaving; other threads may still hold it).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/fcb/CVpBitField.h"
#include "kernel/fcb/IVpPersist.h"

class CVmTaskControlData {
public:
  // REQUIRES: store not null.
  explicit CVmTaskControlData(std::unique_ptr<IVpPersist> store);

  IVpPersist::Kind store_kind() const;
  // A memory store becomes a control file at its path (make_task_persist):
  // 0 done, 1 already a file, -1 the file cannot be written (nothing changes).
  int32_t make_persistent();
  // Deletes the control file; the values stay, in memory only.
  int32_t remove();
  // Nothing is written any more; the values stay readable.
  void detach();
  int32_t save_all();
  // 0 when the store's last save went through, else its error (3 full
  // disk, 5 another write error).
  int32_t save_error() const;
  // The data files' fingerprint, saved with the next write.
  void set_data_stamp(uint64_t stamp);
  // True when the loaded control file's stamp can be trusted (see
  // IVpPersist::get_data_stamp).
  bool data_stamp(uint64_t& stamp) const;

  std::wstring path() const;
  std::wstring save_dir() const;
  // -1 for a folder the control file cannot hold.
  int32_t set_save_dir(const std::wstring& dir);
  std::wstring task_url() const;
  int32_t get_state() const;
  void set_state(int32_t state);
  int32_t get_privilege() const;
  void set_privilege(int32_t privilege);
  void set_play_pos(uint16_t file_index, uint32_t offset);
  void get_play_pos(uint16_t& file_index, uint32_t& offset) const;
  std::vector<MP4HeadInfo> get_mp4_heads() const;
  void set_mp4_heads(const std::vector<MP4HeadInfo>& heads);

  // Bitfield access under the lock.
  CVpBitField bitfield() const;
  void set_bitfield(const CVpBitField& bits);
  static constexpr int64_t kSaveEveryMs = 1000;
  static constexpr int64_t kFlushEveryMs = 250;
  // See the head comment; the kernel clock times the saves.
  void set_piece(uint32_t piece);
  // Saves the pieces marked since the last save; `paced`, not while the last
  // such save is less than kFlushEveryMs old. True when it saved
  // (save_error() tells how it went).
  bool flush_pieces(bool paced = false);
  // Clears the piece here and in the head bitfield.
  void clear_piece(uint32_t piece);
  bool has_piece(uint32_t piece) const;
  uint32_t count_range(uint32_t a, uint32_t b) const;
  uint32_t set_count() const;
  uint32_t bit_total() const;
  // The address of the stored-piece bitfield, for pool-thread callers that
  // read it in place; valid until the store changes kind (make_persistent,
  // remove, detach). Callers must not change it.
  CVpBitField* bitfield_address();

  CVpBitField head_bitfield() const;
  // Same contract as bitfield_address().
  CVpBitField* head_bitfield_address();
  void set_head_bitfield(const CVpBitField& bits);
  // -1 for a piece outside the bitfield.
  int32_t mark_head_piece(uint32_t piece, bool set);

private:
  void to_memory_locked();

  mutable std::mutex m_mutex;
  std::unique_ptr<IVpPersist> m_store; // guarded by m_mutex
  bool m_unsaved = false;              // guarded by m_mutex
  int64_t m_saved_ms = INT64_MIN / 2;  // guarded by m_mutex
  int64_t m_flushed_ms = INT64_MIN / 2; // guarded by m_mutex
};
