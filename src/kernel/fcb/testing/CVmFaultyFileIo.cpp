/*
 * Passes file calls through to POSIX, except that a call whose path matches an armed rule returns
 * -1 with errno set and never reaches the system. open stores the path under the new descriptor,
 * and pread and pwrite look it up there because they are given only the number; a descriptor
 * missing from that map cannot match a rule. One mutex guards rules, paths and counter, and is
 * released before the real read, write or close.
 */
#include "kernel/fcb/testing/CVmFaultyFileIo.h"

#include <fcntl.h>
#include <unistd.h>

namespace FileSystem {

void CVmFaultyFileIo::fail_writes(const std::string& path_part, int error, int times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_write = {path_part, error, times};
}

void CVmFaultyFileIo::fail_reads(const std::string& path_part, int error, int times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_read = {path_part, error, times};
}

void CVmFaultyFileIo::fail_opens(const std::string& path_part, int error, int times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_open = {path_part, error, times};
}

// Open paths and the failure count stay, so files already open can still match a rule set later.
void CVmFaultyFileIo::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_write = m_read = m_open = Rule{};
}

int CVmFaultyFileIo::failed_writes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed_writes;
}

bool CVmFaultyFileIo::trip(Rule& rule, const std::string& path) {
  if (rule.times == 0 || rule.path_part.empty() || path.find(rule.path_part) == std::string::npos)
    return false;
  // With times = 2, two matching calls fail and the third passes; kForever (-1) is not counted
  // down.
  if (rule.times > 0) --rule.times;
  errno = rule.error;
  return true;
}

int CVmFaultyFileIo::open(const std::string& path, int flags, mode_t mode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (trip(m_open, path)) return -1;
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd >= 0) m_paths[fd] = path;
  return fd;
}

ssize_t CVmFaultyFileIo::pread(int fd, void* buffer, size_t length, int64_t offset) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_paths.find(fd);
    if (it != m_paths.end() && trip(m_read, it->second)) return -1;
  }
  return ::pread(fd, buffer, length, static_cast<off_t>(offset));
}

ssize_t CVmFaultyFileIo::pwrite(int fd, const void* buffer, size_t length, int64_t offset) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_paths.find(fd);
    if (it != m_paths.end() && trip(m_write, it->second)) {
      ++m_failed_writes;
      return -1;
    }
  }
  return ::pwrite(fd, buffer, length, static_cast<off_t>(offset));
}

int CVmFaultyFileIo::close(int fd) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Forgotten before the real close: once closed, the number can go to an open on another
    // thread, whose new entry a later erase would remove.
    m_paths.erase(fd);
  }
  return ::close(fd);
}

} // namespace FileSystem
