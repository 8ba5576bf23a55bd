/*
 * Reads and writes byte ranges of one file, opening its descriptor on first need. read keeps the
 * descriptor for the next call, while a successful write flushes and closes it.
 */
#include "kernel/fcb/CVmSmallFile.h"

#include "kernel/common/VmFile.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/VmFileIo.h"

namespace FileSystem {

CVmSmallFile::CVmSmallFile(const std::wstring& path, int64_t size, int32_t type)
    : m_type(type), m_size(size) {
  // The dot may be anywhere in the path, even in a directory name. Without one m_file_name stays
  // empty, which open_if_closed turns into -1.
  if (path.find(L'.') != std::wstring::npos) {
    m_file_name = path_file_name(path);
    m_directory = path_directory(path);
  }
}

CVmSmallFile::~CVmSmallFile() { close_file_handle(m_fd); }

int32_t CVmSmallFile::open_if_closed() {
  if (m_fd >= 0) return 0;
  if (m_file_name.empty()) return -1;
  int error = 0;
  return open_file_handle(m_directory + m_file_name, m_fd, error);
}

int32_t CVmSmallFile::read(char* buffer, int64_t offset, int32_t length) {
  if (buffer == nullptr || offset < 0 || offset > m_size || length <= 0) return -1;
  if (open_if_closed() != 0) return -1;
  int error = 0;
  return read_at(m_fd, buffer, static_cast<uint64_t>(offset), static_cast<uint32_t>(length), error);
}

int32_t CVmSmallFile::write(const char* buffer, int64_t offset, int32_t length) {
  if (buffer == nullptr || offset < 0 || offset > m_size || length <= 0) return -1;
  if (open_if_closed() != 0) return -1;
  int error = 0;
  if (write_at(m_fd, buffer, static_cast<uint64_t>(offset), static_cast<uint32_t>(length), error) != 0)
    return -1;
  flush_file_handle(m_fd, error);
  close_file_handle(m_fd);
  return 0;
}

int32_t CVmSmallFile::get_block_length(int32_t index) const {
  // A size of 600,000 gives blocks of 262,144, 262,144 and 75,712. Index 3 is negative here and
  // answers a full block, while an index starting exactly at the end answers 0. The 64-bit product
  // keeps large indexes from overflowing.
  const int64_t left = m_size - int64_t{index} * kPieceSize;
  return static_cast<int32_t>(left < 0 || left > kPieceSize ? kPieceSize : left);
}

} // namespace FileSystem
