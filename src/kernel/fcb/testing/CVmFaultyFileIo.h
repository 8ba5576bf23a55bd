#pragma once
// A file-I/O implementation for tests that behaves like the real one until
// told to fail: writes or reads on files whose path contains a given text
// fail with a given errno (ENOSPC for a full disk), a given number of times
// or until cleared. Install with FileSystem::set_file_io(&faulty) and remove
// with set_file_io(nullptr). Thread-safe.

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "kernel/fcb/VmFileIo.h"

namespace FileSystem {

class CVmFaultyFileIo : public IVmFileIo {
public:
  static constexpr int kForever = -1;

  // Fails the next `times` writes (kForever: every write) on paths holding
  // `path_part` with `error`.
  void fail_writes(const std::string& path_part, int error = ENOSPC, int times = kForever);
  void fail_reads(const std::string& path_part, int error = EIO, int times = kForever);
  void fail_opens(const std::string& path_part, int error = EACCES, int times = kForever);
  void clear();
  int failed_writes() const;

  int open(const std::string& path, int flags, mode_t mode) override;
  ssize_t pread(int fd, void* buffer, size_t length, int64_t offset) override;
  ssize_t pwrite(int fd, const void* buffer, size_t length, int64_t offset) override;
  int close(int fd) override;

private:
  struct Rule {
    std::string path_part;
    int error = 0;
    int times = 0;
  };
  // True (errno set) when the rule applies to `path` and consumes one use.
  bool trip(Rule& rule, const std::string& path);

  mutable std::mutex m_mutex;
  Rule m_write;                       // guarded by m_mutex
  Rule m_read;                        // guarded by m_mutex
  Rule m_open;                        // guarded by m_mutex
  std::map<int, std::string> m_paths; // fd -> path, guarded by m_mutex
  int m_failed_writes = 0;            // guarded by m_mutex
};

} // namespace FileSystem
