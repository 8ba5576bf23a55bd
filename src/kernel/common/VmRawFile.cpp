/*
 * Implements raw_file on POSIX descriptors, plus free functions that forward to it through a
 * holder and answer -1 when the holder is empty. A file object starts closed; open() must succeed
 * before read_at() and write_at() do anything but fail. Both transfer loops carry their own
 * offset, so no call depends on where an earlier one ended.
 */
#include "kernel/common/VmRawFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/VmUtf.h"

namespace {

// O_CLOEXEC is set for all modes, so the descriptor is not inherited by programs started through
// exec.
int open_flags(std::ios_base::openmode mode) {
  const bool in = (mode & std::ios_base::in) != 0;
  const bool out = (mode & std::ios_base::out) != 0;
  int flags = O_CLOEXEC;
  if (in && out) {
    flags |= O_RDWR;
  } else if (out) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (out) flags |= O_CREAT;
  if ((mode & std::ios_base::trunc) != 0) flags |= O_TRUNC;
  if ((mode & std::ios_base::app) != 0) flags |= O_APPEND;
  return flags;
}

} // namespace

int raw_file::open(std::ios_base::openmode mode) {
  // The earlier descriptor is closed before the new open, so a failed reopen leaves the object
  // closed, not on the old file.
  m_fd.reset();
  m_fd.reset(::open(m_path.c_str(), open_flags(mode), 0666));
  return m_fd.valid() ? 0 : -1;
}

int raw_file::read_at(void* buffer, int64_t offset, size_t size) {
  if (!m_fd.valid() || buffer == nullptr || size == 0 || offset < 0) return -1;
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    // pread may return fewer bytes than asked. For 10 bytes at offset 100, a first result of 4
    // makes the next call ask for 6 at 104.
    const ssize_t n =
        ::pread(m_fd.get(), out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1; // error, or the end of the file before `size` bytes
    done += static_cast<size_t>(n);
  }
  return 0;
}

int raw_file::write_at(const void* data, int64_t offset, size_t size) {
  // Null data is accepted with size 0: the loop does not run and the result is 0. After a -1 from
  // the loop, part of the data may already be in the file.
  if (!m_fd.valid() || (data == nullptr && size > 0) || offset < 0) return -1;
  const auto* in = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pwrite(m_fd.get(), in + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int raw_file::close() {
  m_fd.reset();
  return 0;
}

raw_file_holder raw_file_create(const std::string& path) {
  return std::make_unique<raw_file>(path);
}

raw_file_holder raw_file_create_wide(const std::wstring& path) {
  return std::make_unique<raw_file>(wstring_to_string(path));
}

int raw_file_open(const raw_file_holder& holder, std::ios_base::openmode mode) {
  return holder ? holder->open(mode) : -1;
}

int raw_file_read_at(const raw_file_holder& holder, void* buffer, int64_t offset, size_t size) {
  return holder ? holder->read_at(buffer, offset, size) : -1;
}

int raw_file_write_at(const raw_file_holder& holder, const void* data, int64_t offset,
                      size_t size) {
  return holder ? holder->write_at(data, offset, size) : -1;
}

int raw_file_close(raw_file& file) { return file.close(); }

void raw_file_release(raw_file_holder& holder) { holder.reset(); }
