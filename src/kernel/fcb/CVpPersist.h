#pragma once
// CVpPersist: the control file of a stored task. A 7-byte head (0, 1, 0,
// body length, big-endian) then type-length-value records (2-byte length,
// 1-byte type, value) in the order each type was first written; record 26
// always fills 1,024 bytes. Every change is saved at once, so that a kill
// leaves either the old or the new file: when the new bytes differ from the
// file's only within one page (a piece marked, a state, a play position)
// they are written over the old ones in one write; otherwise (a new record,
// a value of a new size, no file, save_all) the whole file goes to a
// temporary file that is renamed into place. The writes go through FileSystem::file_io(),
// so a test can make them fail; a failed save leaves the previous file and
// is answered by last_save_error().

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/fcb/IVpPersist.h"

class CVpPersist : public IVpPersist {
public:
  static constexpr size_t kHeadLen = 7;
  static constexpr size_t kFolderSlot = 1024;
  static constexpr size_t kMaxFolderText = kFolderSlot - 3;

  // A new control file (created or truncated). Throws exp_baddatfile when
  // it cannot be written.
  CVpPersist(const std::wstring& task_url, const std::wstring& path, const std::wstring& folder,
             int32_t state);
  // An existing control file: read and indexed (values come with
  // load_all() after init()). Throws exp_baddatfile for a missing, empty,
  // truncated or malformed file.
  explicit CVpPersist(const std::wstring& path);

  void init(uint32_t piece_count) override;
  int32_t save_all() override;
  int32_t load_all() override;
  int32_t remove(const std::wstring& path) override;
  int32_t move_to(const std::wstring& path) override;
  std::wstring get_save_folder() const override { return m_folder; }
  int32_t set_save_folder(const std::wstring& folder) override;
  int32_t get_state() const override { return m_state; }
  void set_state(int32_t state) override;
  int32_t get_privilege() const override { return m_privilege; }
  void set_privilege(int32_t privilege) override;
  void set_bitfield(const CVpBitField& bitfield) override;
  void set_head_bitfield(const CVpBitField& bitfield) override;
  void mark_head_piece(uint32_t piece, bool present) override;
  void set_piece(uint32_t piece) override;
  void unset_piece(uint32_t piece) override;
  void clear_bitfield() override;
  void set_record17(int32_t value) override;
  int32_t get_setting() const override { return m_setting; }
  void set_setting(int32_t value) override;
  void get_pair(int32_t& a, int32_t& b) const override;
  void set_pair(int32_t a, int32_t b) override;
  int32_t get_version() const override { return m_version; }
  void set_version(int32_t value) override;
  void set_task_url(const std::wstring& url) override;
  std::wstring get_task_url() const override { return m_url; }
  void set_play_position(int32_t file_index, int32_t offset) override;
  void get_play_position(int32_t& file_index, int32_t& offset) const override;
  std::vector<MP4HeadInfo> get_mp4_heads() const override { return m_heads; }
  void set_mp4_heads(const std::vector<MP4HeadInfo>& heads) override;
  Kind store_kind() const override { return Kind::kFile; }
  std::wstring control_path() const override { return m_path; }
  void set_data_stamp(uint64_t stamp) override;
  bool get_data_stamp(uint32_t& stamp) const override;
  int32_t last_save_error() const override { return m_save_error; }

  int32_t flush() { return 0; }
  // Records the type (appending it to the layout when new) and saves.
  int32_t write_record(uint8_t type);
  // Types present, in file order (the head excluded).
  std::vector<uint8_t> record_types() const { return m_order; }
  // The record bytes of a loaded file (type -> value); kept for load_all.
  static int32_t build_index(const std::string& file, std::vector<std::pair<uint8_t, std::string>>& out);

private:
  std::string encode(uint8_t type) const;
  void read_record(uint8_t type, const std::string& value);
  // `whole`: through a temporary file even when the change fits in place.
  int32_t save(bool whole = false);
  // Writes the bytes of `file` that differ from the file on disk when they
  // lie within one page; false when the whole file must be written.
  bool save_in_place(const std::string& file);

  int32_t m_version = 1;
  int32_t m_state = 0;
  int32_t m_privilege = 0;
  int32_t m_setting = 0;
  int32_t m_play_file = 0;
  int32_t m_pair_a = 0;
  int32_t m_pair_b = 0;
  int32_t m_play_offset = 0;
  // Records 21 and 22 (m_pair_a, m_pair_b) hold the data stamp; it is
  // trusted when record 22 matched the loaded piece record, or this process
  // set the stamp.
  bool m_stamp_loaded = false;
  int32_t m_save_error = 0;
  std::wstring m_folder;
  std::wstring m_url;
  std::vector<MP4HeadInfo> m_heads;
  std::wstring m_path;
  std::vector<uint8_t> m_order;  // record types in file order
  std::vector<std::pair<uint8_t, std::string>> m_loaded;  // from an existing file
};

// The in-memory store; setters only store and note what was set.
class CVpMemPersist : public IVpPersist {
public:
  enum SetFlag : uint32_t {
    kFolder = 0x1, kState = 0x2, kPrivilege = 0x4, kBitfields = 0x8, kRecord17 = 0x10,
    kSetting = 0x20, kPair = 0x40, kVersion = 0x80, kUrl = 0x100, kPlayPosition = 0x200,
    kMp4Heads = 0x400,
  };

  CVpMemPersist(const std::wstring& task_url, const std::wstring& path, const std::wstring& folder,
                int32_t state)
      : m_state(state), m_url(task_url), m_path(path), m_folder(folder) {}

  void init(uint32_t piece_count) override;
  int32_t save_all() override { return 0; }
  int32_t load_all() override { return 0; }
  int32_t remove(const std::wstring&) override { return 0; }
  int32_t move_to(const std::wstring&) override { return 0; }
  std::wstring get_save_folder() const override { return m_folder; }
  int32_t set_save_folder(const std::wstring& folder) override;
  int32_t get_state() const override { return m_state; }
  void set_state(int32_t state) override { m_state = state; m_flags |= kState; }
  int32_t get_privilege() const override { return m_privilege; }
  void set_privilege(int32_t p) override { m_privilege = p; m_flags |= kPrivilege; }
  void set_bitfield(const CVpBitField& b) override { m_bitfield = b; m_flags |= kBitfields; }
  void set_head_bitfield(const CVpBitField& b) override { m_head_bitfield = b; }
  void mark_head_piece(uint32_t piece, bool present) override;
  void set_piece(uint32_t piece) override { m_bitfield.Set(piece); }
  void unset_piece(uint32_t piece) override { m_bitfield.UnSet(piece); }
  void clear_bitfield() override { m_bitfield.clear(); }
  void set_record17(int32_t) override { m_flags |= kRecord17; }
  int32_t get_setting() const override { return m_setting; }
  void set_setting(int32_t v) override { m_setting = v; m_flags |= kSetting; }
  void get_pair(int32_t& a, int32_t& b) const override { a = m_pair_a; b = m_pair_b; }
  void set_pair(int32_t a, int32_t b) override { m_pair_a = a; m_pair_b = b; m_flags |= kPair; }
  int32_t get_version() const override { return m_version; }
  void set_version(int32_t v) override { m_version = v; m_flags |= kVersion; }
  void set_task_url(const std::wstring& url) override { m_url = url; m_flags |= kUrl; }
  std::wstring get_task_url() const override { return m_url; }
  void set_play_position(int32_t f, int32_t o) override {
    m_play_file = f; m_play_offset = o; m_flags |= kPlayPosition;
  }
  void get_play_position(int32_t& f, int32_t& o) const override { f = m_play_file; o = m_play_offset; }
  std::vector<MP4HeadInfo> get_mp4_heads() const override { return m_heads; }
  void set_mp4_heads(const std::vector<MP4HeadInfo>& heads) override;
  Kind store_kind() const override { return Kind::kMemory; }
  std::wstring control_path() const override { return m_path; }
  uint32_t set_flags() const { return m_flags; }

private:
  int32_t m_version = 1;
  int32_t m_play_file = 0;
  int32_t m_state;
  int32_t m_privilege = 0;
  int32_t m_setting = 0;
  int32_t m_pair_a = 0;
  int32_t m_pair_b = 0;
  int32_t m_play_offset = 0;
  uint32_t m_flags = 0;
  std::wstring m_url;
  std::wstring m_path;
  std::wstring m_folder;
  std::vector<MP4HeadInfo> m_heads;
};

// A control file made from a memory store (the caller owns it).
std::unique_ptr<CVpPersist> make_task_persist(const CVpMemPersist& memory);
