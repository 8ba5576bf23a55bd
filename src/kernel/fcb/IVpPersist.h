#pragma once
// A task's control data: state, the bitfield of stored pieces, the head
// bitfield (pieces held in the temporary file before the metafile is
// known), task URL, save folder, play position, a few small numbers and the
// compressed MP4 head records. CVpPersist keeps them in a control file
// (".dat"); CVpMemPersist in memory only, for tasks without a control file
// yet (make_task_persist turns one into the other). A store is used by its
// task only; no lock.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/fcb/CVpBitField.h"
#include "kernel/fcb/VmStorageRecords.h"

// Thrown when a control file cannot be opened, indexed or read.
class exp_baddatfile : public std::runtime_error {
public:
  explicit exp_baddatfile(const std::string& what) : std::runtime_error(what) {}
};

// Record types of the control file.
enum PIST_CMD : uint8_t {
  PIST_HEAD = 16,
  PIST_CONST = 17,      // u16, always 1
  PIST_STATE = 18,      // u16 task state
  PIST_PRIVILEGE = 19,  // u16
  PIST_SETTING = 20,    // u16 0..2
  // u32 pair. A file store keeps in them what tells, at the next load,
  // whether the stored-piece record still describes the data files: 21 the
  // data files' fingerprint when record 25 was last written (folded to 31
  // bits, see fold_stamp), 22 a 31-bit checksum of record 25's value then.
  // 0 and 0 (a new file, an older kernel's): the pieces are checked once.
  PIST_PAIR_A = 21,
  PIST_PAIR_B = 22,
  PIST_VERSION = 23,    // u16 1 or 2
  PIST_URL = 24,        // text
  PIST_BITFIELD = 25,   // hex text
  PIST_FOLDER = 26,     // text in a fixed 1,024-byte slot
  PIST_PLAY_FILE = 27,  // u16
  PIST_PLAY_OFFSET = 28,  // u32
  PIST_MP4_HEADS = 29,  // 16 bytes per head
  PIST_HEAD_BITFIELD = 31,  // hex text
};

class IVpPersist {
public:
  enum class Kind : int32_t { kMemory = 0, kFile = 1 };

  virtual ~IVpPersist() = default;

  // Sizes both bitfields to the task's piece count, all clear.
  virtual void init(uint32_t piece_count) = 0;
  virtual int32_t save_all() = 0;
  // Reads every record; throws exp_baddatfile for a bad one.
  virtual int32_t load_all() = 0;
  virtual int32_t remove(const std::wstring& path) = 0;
  virtual int32_t move_to(const std::wstring& path) = 0;

  virtual std::wstring get_save_folder() const = 0;
  // -1 for a folder whose narrow form exceeds 1,021 bytes (nothing changes).
  virtual int32_t set_save_folder(const std::wstring& folder) = 0;
  virtual int32_t get_state() const = 0;
  virtual void set_state(int32_t state) = 0;
  virtual int32_t get_privilege() const = 0;
  virtual void set_privilege(int32_t privilege) = 0;
  const CVpBitField& get_bitfield() const { return m_bitfield; }
  virtual void set_bitfield(const CVpBitField& bitfield) = 0;
  // The stored-piece bitfield changed in memory, as a caller holding it by
  // reference changes it; written with the next save.
  void take_bitfield_unsaved(const CVpBitField& bitfield) { m_bitfield = bitfield; }
  const CVpBitField& get_head_bitfield() const { return m_head_bitfield; }
  virtual void set_head_bitfield(const CVpBitField& bitfield) = 0;
  virtual void mark_head_piece(uint32_t piece, bool present) = 0;
  virtual void set_piece(uint32_t piece) = 0;
  // Also clears the piece in the head bitfield.
  virtual void unset_piece(uint32_t piece) = 0;
  virtual void clear_bitfield() = 0;
  int32_t get_record17() const { return 1; }
  virtual void set_record17(int32_t value) = 0;
  virtual int32_t get_setting() const = 0;
  virtual void set_setting(int32_t value) = 0;
  virtual void get_pair(int32_t& a, int32_t& b) const = 0;
  virtual void set_pair(int32_t a, int32_t b) = 0;
  virtual int32_t get_version() const = 0;
  virtual void set_version(int32_t value) = 0;
  virtual void set_task_url(const std::wstring& url) = 0;
  virtual std::wstring get_task_url() const = 0;
  virtual void set_play_position(int32_t file_index, int32_t offset) = 0;
  virtual void get_play_position(int32_t& file_index, int32_t& offset) const = 0;
  virtual std::vector<MP4HeadInfo> get_mp4_heads() const = 0;
  // A stored list is replaced only when both lists hold exactly one head.
  virtual void set_mp4_heads(const std::vector<MP4HeadInfo>& heads) = 0;
  virtual Kind store_kind() const = 0;
  virtual std::wstring control_path() const { return {}; }

  // The data files' fingerprint as records 21 and 22 keep it: 31 bits, 0
  // only for 0.
  static uint32_t fold_stamp(uint64_t stamp) {
    if (stamp == 0) return 0;
    const auto folded = static_cast<uint32_t>((stamp ^ (stamp >> 31) ^ (stamp >> 62)) & 0x7FFFFFFFu);
    return folded == 0 ? 1 : folded;
  }
  // The data files' fingerprint to record with the next save (the memory
  // store keeps nothing).
  virtual void set_data_stamp(uint64_t) {}
  // True when the loaded file held a data stamp and its stored-piece record
  // still matched the checksum saved with it; `stamp` is the folded
  // fingerprint (compare with fold_stamp of the files' one).
  virtual bool get_data_stamp(uint32_t& stamp) const {
    stamp = 0;
    return false;
  }
  // 0 when the last save went through; 3 full disk, 4 another write error.
  virtual int32_t last_save_error() const { return 0; }

protected:
  CVpBitField m_bitfield;
  CVpBitField m_head_bitfield;
};
