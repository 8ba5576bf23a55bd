/*
 * Keeps one data file of a task on disk together with a bitfield of the pieces it holds. The path
 * is built from a caller's folder, the file name and m_suffix, so opening, creating and deleting
 * follow whatever suffix is set at the time. Reads and writes go through the one descriptor m_fd
 * and fail until open_handle or create_if_absent has opened it. Writing bytes does not touch the
 * bitfield: set_piece or the bitfield accessor records what is present, and is_finish and progress
 * read it. The renames leave the suffix alone, so the caller changes it after a 0. Nothing here
 * locks.
 */
#include "kernel/fcb/CVmFileFragment.h"

#include <sys/stat.h>

#include <utility>

#include "foundation/VmClock.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/fcb/VmFileIo.h"
#include "kernel/fcb/VmStorageNotify.h"

namespace FileSystem {

CVmFileFragment::CVmFileFragment(const VM::peer& hash, uint64_t offset_in_total, uint64_t length,
                                 std::wstring file_name, Layout layout)
    : m_hash(hash), m_offset_in_total(offset_in_total), m_length(length),
      m_file_name(std::move(file_name)) {
  // A live chunk counts parts from its own start: 600 KiB gives 3 bits wherever the chunk lies.
  if (layout == Layout::kLive) {
    m_bitfield.init(static_cast<uint32_t>((length + kPieceMask) >> kPieceShift));
  } else {
    // Counts the task pieces touched, not length / piece size. With 256 KiB pieces, a file of 300
    // KiB at offset 300 KiB ends in piece 2 and starts in piece 1, so end is 3 and the file gets 3
    // - 1 = 2 bits.
    const uint64_t end = (offset_in_total + length + kPieceMask) >> kPieceShift;
    m_bitfield.init(static_cast<uint32_t>(end - (offset_in_total >> kPieceShift)));
  }
}

CVmFileFragment::~CVmFileFragment() { close_handle(); }

// The source's descriptor becomes -1, so its destructor does not close the file that the new
// object now owns.
CVmFileFragment::CVmFileFragment(CVmFileFragment&& other) noexcept
    : m_start_utc(other.m_start_utc), m_duration(other.m_duration),
      m_total_offset_in_live(other.m_total_offset_in_live), m_hash(other.m_hash),
      m_suffix(std::move(other.m_suffix)), m_offset_in_total(other.m_offset_in_total),
      m_length(other.m_length), m_bitfield(std::move(other.m_bitfield)),
      m_fd(std::exchange(other.m_fd, -1)), m_file_name(std::move(other.m_file_name)) {}

int32_t CVmFileFragment::open_handle(const std::wstring& dir) {
  const int64_t start = now_ms();
  // A handle from an earlier open is closed first, since m_fd is about to be overwritten.
  close_handle();
  int error = 0;
  const int32_t rc = open_file_handle(working_path(dir), m_fd, error);
  dump20("open file|hash=%1%|file_name=%2%|cost=%3%|err=%4%|", m_hash.to_hex(), m_file_name,
         now_ms() - start, rc);
  return rc;
}

// An existing file is left unopened and still answers 0, so success does not mean that is_open()
// holds. A file created here stays open.
int32_t CVmFileFragment::create_if_absent(const std::wstring& dir) {
  const std::wstring path = working_path(dir);
  if (is_regular_path(path) == 0) return 0;
  int error = 0;
  close_handle();
  if (open_file_handle(path, m_fd, error) != 0) {
    notify_file_error(m_hash, kTaskErrorCreate);
    return -1;
  }
  return 0;
}

int32_t CVmFileFragment::read_bytes(char* buffer, uint64_t offset, uint32_t length) {
  // The offset is tested alone before the sum, which keeps a huge offset from wrapping round to a
  // small end. In a file of 100 bytes, 20 bytes at 90 are refused, while 0 bytes at 100 pass.
  if (buffer == nullptr || offset > m_length || offset + length > m_length || m_fd < 0) return -1;
  const int64_t start = now_ms();
  int error = 0;
  const int32_t rc = read_at(m_fd, buffer, offset, length, error);
  dump20("read data|hash=%1%|file_name=%2%|cost=%3%|err=%4%|", m_hash.to_hex(), m_file_name,
         now_ms() - start, rc);
  return rc == 0 ? 0 : -1;
}

// Each write is flushed before it counts as done, so 0 means that both steps succeeded. Only a
// full disk met by the write itself is notified; a failed flush is just returned.
int32_t CVmFileFragment::write_bytes(const char* buffer, uint64_t offset, uint32_t length) {
  if (buffer == nullptr || offset > m_length || offset + length > m_length || m_fd < 0) return -1;
  int64_t start = now_ms();
  int error = 0;
  const int32_t rc = write_at(m_fd, buffer, offset, length, error);
  dump20("write data|hash=%1%|file_name=%2%|cost=%3%|err=%4%|", m_hash.to_hex(), m_file_name,
         now_ms() - start, rc);
  if (rc != 0) {
    if (error == kDiskFull) notify_file_error(m_hash, kTaskErrorDiskFull);
    return -1;
  }
  start = now_ms();
  const int32_t flushed = flush_file_handle(m_fd, error);
  dump20("flush data|hash=%1%|file_name=%2%|cost=%3%|err=%4%|", m_hash.to_hex(), m_file_name,
         now_ms() - start, flushed);
  return flushed;
}

int32_t CVmFileFragment::rename_to_final(const std::wstring& dir) {
  const std::wstring from = working_path(dir);
  const std::wstring to = final_path(dir);
  dump20("rename file |oldname:%1%|newname:%2%|", from, to);
  // An existing final file wins: the working file stays where it is, and the handle stays open.
  if (is_regular_path(to) == 0) return 0;
  close_handle();
  int error = 0;
  return rename_path(from, to, error);
}

int32_t CVmFileFragment::rename_to_working(const std::wstring& dir) {
  close_handle();
  int error = 0;
  // The working name is spelled out from the final path because a finished file has an empty
  // suffix, which makes working_path equal to final_path.
  return rename_path(final_path(dir), final_path(dir) + kWorkSuffix, error);
}

// What is deleted depends on the suffix: the ".fc!" file while it is set, the finished file once
// it is cleared.
int32_t CVmFileFragment::remove_file(const std::wstring& dir) {
  close_handle();
  return delete_file_path(working_path(dir));
}

int32_t CVmFileFragment::close_handle() {
  if (m_fd != -1) close_file_handle(m_fd);
  return 0;
}

bool CVmFileFragment::has_mp4_name() const {
  // Two letters in two cases make these four spellings. The match may lie anywhere in the name,
  // not just at its end.
  for (const wchar_t* ext : {L".mp4", L".Mp4", L".mP4", L".MP4"})
    if (m_file_name.find(ext) != std::wstring::npos) return true;
  return false;
}

// Bits are numbered from the file's first piece: for a file starting in task piece 1, piece 2 is
// bit 1.
int32_t CVmFileFragment::set_piece(uint32_t piece, bool present) {
  if (piece < first_piece() || piece > last_piece()) return -1;
  if (present)
    m_bitfield.Set(piece - first_piece());
  else
    m_bitfield.UnSet(piece - first_piece());
  return 0;
}

// Progress in thousandths: a cursor at 3 of 12 bits gives 250. The cursor is advanced on a copy,
// as this method is const, and the product is taken in 64 bits so that a large count cannot
// overflow.
int32_t CVmFileFragment::progress() const {
  if (m_bitfield.bit_total() == 0) return 0;
  CVpBitField copy = m_bitfield;
  return static_cast<int32_t>(static_cast<uint64_t>(copy.advance_cursor()) * 1000 /
                              m_bitfield.bit_total());
}

} // namespace FileSystem

namespace FileSystem {

// Asks the descriptor, not the path: an open file outlives its last name, and its link count is
// then 0. A rename keeps the count, so it does not register here. A closed handle or a failed
// fstat gives false.
bool CVmFileFragment::handle_was_removed() const {
  struct stat st {};
  return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink == 0;
}

} // namespace FileSystem
