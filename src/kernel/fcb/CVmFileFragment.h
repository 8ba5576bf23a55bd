#pragma once
// CVmFileFragment: one data file of a task. On-demand: a file of the
// metafile at offset_in_total of the task's byte stream, with one bit per
// task piece it touches (a piece that straddles two files has a bit in
// both). Live: one chunk, one bit per 256 KiB part. The file lies at
// dir + file_name + suffix (suffix ".fc!" while unfinished) and takes its
// final name dir + file_name when complete. Owns its descriptor (-1 while
// closed); move-only. Used by whoever holds its file queue.

#include <algorithm>
#include <cstdint>
#include <string>

#include "kernel/common/VmNet.h"
#include "kernel/common/VmPeer.h"
#include "kernel/fcb/CVpBitField.h"

namespace FileSystem {

inline constexpr wchar_t kWorkSuffix[] = L".fc!";

class CVmFileFragment {
public:
  enum class Layout { kVod, kLive };

  CVmFileFragment(const VM::peer& hash, uint64_t offset_in_total, uint64_t length,
                  std::wstring file_name, Layout layout = Layout::kVod);
  ~CVmFileFragment();
  CVmFileFragment(CVmFileFragment&& other) noexcept;
  CVmFileFragment& operator=(CVmFileFragment&&) = delete;
  CVmFileFragment(const CVmFileFragment&) = delete;
  CVmFileFragment& operator=(const CVmFileFragment&) = delete;

  // Opens (creating) the current path; 0 or -1.
  int32_t open_handle(const std::wstring& dir);
  // Creates the current path when it is not a regular file yet; a failure
  // reports task error 4. 0 or -1.
  int32_t create_if_absent(const std::wstring& dir);
  // Positioned I/O inside [0, length); -1 for a closed handle, no buffer or
  // a range outside the file. A full disk reports task error 3.
  int32_t read_bytes(char* buffer, uint64_t offset, uint32_t length);
  int32_t write_bytes(const char* buffer, uint64_t offset, uint32_t length);
  // Moves the working file to its final name (nothing when that exists);
  // the caller clears the suffix on 0.
  int32_t rename_to_final(const std::wstring& dir);
  // Moves a finished file back to its working name (suffix set on 0).
  int32_t rename_to_working(const std::wstring& dir);
  int32_t remove_file(const std::wstring& dir);
  int32_t close_handle();
  // Whether the open handle's file is no longer in any folder (deleted, or
  // its folder deleted): what it holds can be read by no one after us.
  bool handle_was_removed() const;
  bool has_mp4_name() const;

  // On-demand: sets or clears task piece p; -1 when the file does not touch it.
  int32_t set_piece(uint32_t piece, bool present);
  bool is_in_range(uint64_t offset) const {
    return offset >= m_offset_in_total && offset < m_offset_in_total + m_length;
  }
  bool is_finish() const { return m_bitfield.bit_total() != 0 && m_bitfield.all_set(); }
  int32_t progress() const;
  uint32_t first_piece() const { return static_cast<uint32_t>(m_offset_in_total >> kPieceShift); }
  uint32_t last_piece() const {
    return static_cast<uint32_t>((m_offset_in_total + std::max<uint64_t>(m_length, 1) - 1) >> kPieceShift);
  }

  std::wstring working_path(const std::wstring& dir) const { return dir + m_file_name + m_suffix; }
  std::wstring final_path(const std::wstring& dir) const { return dir + m_file_name; }
  void clear_suffix() { m_suffix.clear(); }
  void set_suffix() { m_suffix = kWorkSuffix; }
  const std::wstring& suffix() const { return m_suffix; }
  bool is_open() const { return m_fd >= 0; }

  const VM::peer& hash() const { return m_hash; }
  uint64_t offset_in_total() const { return m_offset_in_total; }
  uint64_t length() const { return m_length; }
  const std::wstring& file_name() const { return m_file_name; }
  CVpBitField& bitfield() { return m_bitfield; }
  const CVpBitField& bitfield() const { return m_bitfield; }

  // Live chunk fields.
  uint32_t m_start_utc = 0;
  uint16_t m_duration = 0;
  uint64_t m_total_offset_in_live = 0;

private:
  VM::peer m_hash;
  std::wstring m_suffix = kWorkSuffix;
  uint64_t m_offset_in_total;
  uint64_t m_length;
  CVpBitField m_bitfield;
  int m_fd = -1;
  std::wstring m_file_name;
};

} // namespace FileSystem
