#pragma once
// Piece storage's contact with the file system. The descriptor calls (open,
// pread, pwrite, close) go through an IVmFileIo so that tests can install a
// fake that fails a write or a read on cue (CVmFaultyFileIo); everything
// else is plain POSIX. Wide paths are converted to UTF-8. Each failure goes
// to the file-error reporter (dump category 20, log 301) with its errno.
// No state of its own; any thread.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace FileSystem {

// The descriptor calls, with POSIX results and errno.
class IVmFileIo {
public:
  virtual ~IVmFileIo() = default;
  virtual int open(const std::string& path, int flags, mode_t mode) = 0;
  virtual ssize_t pread(int fd, void* buffer, size_t length, int64_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buffer, size_t length, int64_t offset) = 0;
  virtual int close(int fd) = 0;
};

// The process's implementation (the real one unless a test installed one).
IVmFileIo& file_io();
// Installs `io` (null restores the real one). The caller keeps it alive.
void set_file_io(IVmFileIo* io);

// Call codes of the file-error reporter.
enum class FileCall : int32_t { kOpen = 1, kWrite = 2, kRead = 3, kDelete = 4, kRename = 5 };
void report_file_error(FileCall call, int error);

// Error value of write_at for "no space left on the device".
inline constexpr int32_t kDiskFull = 3;

// Opens read-write, creating with mode 0766; 0, or -1 with fd -1.
int32_t open_file_handle(const std::wstring& path, int& fd, int& error);
// 0 only when exactly length (>= 1) bytes were read.
int32_t read_at(int fd, void* buffer, uint64_t offset, uint32_t length, int& error);
// 0 only when exactly length bytes were written; errno 28 gives error 3.
// The error of this thread's last failed write stays readable through
// last_write_error() (0 after a success).
int32_t write_at(int fd, const void* buffer, uint64_t offset, uint32_t length, int& error);
int32_t flush_file_handle(int fd, int& error);
// write_at's error value of this thread's last write (0: it succeeded).
int32_t last_write_error();
// Forgets it: a failure before any write (a file that cannot be opened)
// then reads 0, not an older write's error.
void clear_last_write_error();
// Closes and sets fd to -1; 0.
int32_t close_file_handle(int& fd);
int32_t rename_path(const std::wstring& from, const std::wstring& to, int& error);
int32_t delete_file_path(const std::wstring& path);
// Creates every directory of a path written as "//a//b//c//", top down,
// mode 0700. Always 0; error holds the last failure's errno.
int32_t make_directories(const std::wstring& path, int& error);
// Creates the parents of a plain path too ("/a/b/c/" or doubled form).
int32_t make_directory_tree(const std::wstring& path);
// Removes the directory only when it is empty; 0, or -1.
int32_t delete_empty_directory(const std::wstring& path);
// Appends the accepted names in alphabetical order; -1 when none.
int32_t scan_directory(const std::wstring& path, std::vector<std::wstring>& names,
                       const std::function<bool(const std::string&)>& filter);
int32_t is_regular_path(const std::wstring& path);
int32_t is_directory_path(const std::wstring& path);
int64_t stat_file_size(const std::wstring& path);

// A directory as stored by file queues: "/" appended, then every "/" doubled.
std::wstring doubled_directory(const std::wstring& dir);

} // namespace FileSystem
