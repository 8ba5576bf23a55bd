#pragma once
// A task's control data: state, priority, task URL, save folder, play
// position, the bitfield of stored pieces and the head bitfield.
//
// Stand-in for piece storage's control-file store until it lands: kept in
// memory, or (file-backed) saved as "key=value" lines to the control path
// through a temporary file and rename. Scalar changes are saved at once; piece
// bits are saved by flush() (the task's periodic step and stop) so a piece
// write costs no file write. A crash loses at most the bits since the last
// flush, which the pieces' verification at load recovers.
//
// Thread-safe: the bitfields are read by piece storage's threads through the
// task entry points while the pool thread changes them; one mutex guards all.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/fcb/CVpBitField.h"

class CVmTaskControlData {
public:
  enum class Store { kMemory, kFile };

  // A new store with state 1282. kFile writes the file at once; returns null
  // when it cannot be written.
  static std::unique_ptr<CVmTaskControlData> create(Store store, const std::wstring& control_path,
                                                    const std::wstring& task_url,
                                                    const std::wstring& save_dir);
  // Reads an existing control file; null when missing or malformed.
  static std::unique_ptr<CVmTaskControlData> open(const std::wstring& control_path);

  // Sizes both bitfields to the piece count (all clear), keeping loaded bits
  // that fit.
  void init(uint32_t piece_count);
  int32_t save_all();
  void flush();
  // Deletes the control file (file store only).
  int32_t remove();
  // Memory store -> file store at the same path. 0, or -1 when the file
  // cannot be written.
  int32_t make_persistent();
  Store store() const { return m_store; }

  std::wstring path() const;
  std::wstring save_dir() const;
  void set_save_dir(const std::wstring& dir);
  std::wstring task_url() const;
  int32_t get_state() const;
  void set_state(int32_t state);
  int32_t get_privilege() const;
  void set_privilege(int32_t privilege);
  void set_play_pos(uint16_t file_index, uint32_t offset);
  void get_play_pos(uint16_t& file_index, uint32_t& offset) const;

  // Bitfield access under the lock.
  CVpBitField bitfield() const;
  void set_bitfield(const CVpBitField& bits);
  void set_piece(uint32_t piece);
  // Clears the piece here and in the head bitfield.
  void clear_piece(uint32_t piece);
  bool has_piece(uint32_t piece) const;
  uint32_t count_range(uint32_t a, uint32_t b) const;
  uint32_t set_count() const;
  uint32_t bit_total() const;
  // The stable address of the stored-piece bitfield: only for callers on the
  // pool thread that also owns every change.
  CVpBitField* bitfield_address() { return &m_bits; }

  CVpBitField* head_bitfield_address() { return &m_head; }
  void set_head_bitfield(const CVpBitField& bits);
  int32_t mark_head_piece(uint32_t piece, bool set);

private:
  CVmTaskControlData() = default;
  std::string serialise_locked() const;
  int32_t save_locked();

  mutable std::mutex m_mutex;
  Store m_store = Store::kMemory;
  std::wstring m_path;
  std::wstring m_url;
  std::wstring m_save_dir;
  int32_t m_state = 1282;
  int32_t m_privilege = 0;
  uint16_t m_play_file = 0;
  uint32_t m_play_offset = 0;
  CVpBitField m_bits;
  CVpBitField m_head;
  std::string m_loaded_bits_hex;
  std::string m_loaded_head_hex;
  bool m_dirty = false;
};
