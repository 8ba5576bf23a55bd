/*
 * Shares one read-only descriptor per path among its users and counts them. open and close change
 * the map under the mutex, while read only looks the descriptor up there, so a caller must keep
 * its open until its read returns.
 */
#include "mp4_explorer/file_querier_local.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

file_querier_local::~file_querier_local() {
  for (auto& [path, file] : m_files) ::close(file.fd);
}

std::string file_querier_local::path_of(const std::string& name1, const std::string& name2) {
  if (name1.empty()) return name2;
  return name1 + "/" + name2;
}

int file_querier_local::open(const std::string& name1, const std::string& name2) {
  const std::string path = path_of(name1, name2);
  // Held across the system open too, so two first users cannot both open the path and lose a
  // descriptor.
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_files.find(path);
  if (it != m_files.end()) {
    ++it->second.users;
    return 0;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  m_files[path] = open_file{fd, 1};
  return 0;
}

void file_querier_local::close(const std::string& name1, const std::string& name2) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_files.find(path_of(name1, name2));
  if (it == m_files.end()) return;
  if (--it->second.users == 0) {
    ::close(it->second.fd);
    m_files.erase(it);
  }
}

int file_querier_local::read(const std::string& name1, const std::string& name2, uint64_t offset,
                             uint8_t* destination, uint32_t& length) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_files.find(path_of(name1, name2));
    if (it == m_files.end()) return -1;
    fd = it->second.fd;
  }
  // The lock is released by now, so reads can run in parallel; pread takes its own offset, so they
  // share no file position.
  uint32_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, destination + done, length - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) return -1;
    // End of file is no error: 100 bytes asked at offset 950 of a 1000-byte file give length 50
    // and 0.
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  length = done;
  return 0;
}

// Works by path, so the file need not be open.
int file_querier_local::size(const std::string& name1, const std::string& name2,
                             uint64_t& size) {
  struct stat st {};
  if (::stat(path_of(name1, name2).c_str(), &st) != 0) return -1;
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}
