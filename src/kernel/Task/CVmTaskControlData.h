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
// Every change, a finished piece included, is written by the store at once
// (CVpPersist saves the whole file through a temporary file and rename), so
// each piece's record is on disk, in order, before the next piece's.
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
  // disk, 4 another write error).
  int32_t save_error() const;
  // The data files' fingerprint, saved with the next write.
  void set_data_stamp(uint64_t stamp);
  // True when the loaded control file's stamp can be trusted; `stamp` is
  // the recorded one, folded (see IVpPersist::get_data_stamp).
  bool data_stamp(uint32_t& stamp) const;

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
  // The stored-piece bitfield in memory only: the record is written with
  // the next save (a file check's result, saved by its publication).
  void take_bitfield_unsaved(const CVpBitField& bits);
  // Marks the piece and saves its record at once (save_error() tells how it
  // went).
  void set_piece(uint32_t piece);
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
};
