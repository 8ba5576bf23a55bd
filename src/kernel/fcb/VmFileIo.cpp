/*
 * Wraps the POSIX calls that piece storage makes on files and directories, with errno handed back
 * through a reference where the caller needs it. Opening, reading, writing and closing a
 * descriptor go through the replaceable pointer g_io; rename, unlink, mkdir, opendir and stat call
 * the system directly, so an installed fake does not see them. Wide paths pass through narrow()
 * first. A failed open, read, write, rename or unlink is reported by report_file_error, and the
 * outcome of the latest write is also kept per thread.
 */
#include "kernel/fcb/VmFileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace FileSystem {

namespace {

class CVmPosixFileIo : public IVmFileIo {
public:
  int open(const std::string& path, int flags, mode_t mode) override {
    return ::open(path.c_str(), flags, mode);
  }
  ssize_t pread(int fd, void* buffer, size_t length, int64_t offset) override {
    return ::pread(fd, buffer, length, static_cast<off_t>(offset));
  }
  ssize_t pwrite(int fd, const void* buffer, size_t length, int64_t offset) override {
    return ::pwrite(fd, buffer, length, static_cast<off_t>(offset));
  }
  int close(int fd) override { return ::close(fd); }
};

CVmPosixFileIo g_posix;
// Never null, because set_file_io swaps null for g_posix, so file_io() can dereference it
// unchecked. The atomic covers the pointer alone, not the lifetime of the object behind it.
std::atomic<IVmFileIo*> g_io{&g_posix};

std::string narrow(const std::wstring& path) { return wstring_to_string(path); }

} // namespace

IVmFileIo& file_io() { return *g_io.load(); }
void set_file_io(IVmFileIo* io) { g_io.store(io != nullptr ? io : &g_posix); }

void report_file_error(FileCall call, int error) {
  // Indexed by the FileCall value, which starts at 1, hence the empty slot 0. There is no range
  // check, so a new FileCall needs its text at the matching index. A kRead failure with errno 5
  // picks entry 3 and logs "3|5".
  static const char* const kTexts[] = {"", "CreateFile failed for %1% !", "WriteFile failed for %1% !",
                                       "ReadFile failed for %1% !", "DeleteFile failed for %1% !",
                                       "MoveFile failed for %1% !"};
  const auto code = static_cast<int32_t>(call);
  if (dump_enabled(20)) dump_write(20, VM::format(kTexts[code], error));
  if (log_enabled(301)) log_write(301, VM::format("%1%|%2%", code, error));
}

int32_t open_file_handle(const std::wstring& path, int& fd, int& error) {
  const std::string name = narrow(path);
  fd = file_io().open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0766);
  if (fd >= 0) return 0;
  // Saved at once, because the reporting calls below may change errno.
  error = errno;
  fd = -1;
  report_file_error(FileCall::kOpen, error);
  if (log_enabled(317)) log_write(317, VM::format("%1%|%2%", error, name));
  return -1;
}

int32_t read_at(int fd, void* buffer, uint64_t offset, uint32_t length, int& error) {
  const ssize_t n = file_io().pread(fd, buffer, length, static_cast<int64_t>(offset));
  // A short read is a failure too. If 16384 bytes are asked for and the file ends after 4096, the
  // result is -1 with error 0, which tells the end of the file from a system error.
  if (n > 0 && static_cast<uint32_t>(n) == length) return 0;
  error = n < 0 ? errno : 0;
  report_file_error(FileCall::kRead, error);
  return -1;
}

namespace {
// One value per thread, so parallel writers do not overwrite each other's result; it must be read
// on the thread that made the write.
thread_local int32_t t_last_write_error = 0;
} // namespace

int32_t last_write_error() { return t_last_write_error; }
void clear_last_write_error() { t_last_write_error = 0; }

int32_t write_at(int fd, const void* buffer, uint64_t offset, uint32_t length, int& error) {
  const ssize_t n = file_io().pwrite(fd, buffer, length, static_cast<int64_t>(offset));
  if (n >= 0 && static_cast<uint32_t>(n) == length) {
    t_last_write_error = 0;
    return 0;
  }
  const int err = n < 0 ? errno : ENOSPC;  // a short write means the disk filled up
  report_file_error(FileCall::kWrite, err);
  if (dump_enabled(20))
    dump_write(20, VM::format("write err code |offset=%1%|len=%2%|handle=%3%|err code=%4%|",
                              offset, length, fd, err));
  // The reporter above got the plain errno, but the caller sees kDiskFull for ENOSPC. Writing 4096
  // of 16384 bytes therefore reports ENOSPC and returns -1 with error 3, while EIO is passed on
  // unchanged.
  error = err == ENOSPC ? kDiskFull : err;
  t_last_write_error = error;
  return -1;
}

int32_t flush_file_handle(int, int&) { return 0; }

int32_t close_file_handle(int& fd) {
  if (fd >= 0) file_io().close(fd);
  fd = -1;
  return 0;
}

int32_t rename_path(const std::wstring& from, const std::wstring& to, int& error) {
  if (::rename(narrow(from).c_str(), narrow(to).c_str()) == 0) return 0;
  error = errno;
  report_file_error(FileCall::kRename, error);
  return -1;
}

int32_t delete_file_path(const std::wstring& path) {
  if (::unlink(narrow(path).c_str()) == 0) return 0;
  report_file_error(FileCall::kDelete, errno);
  return -1;
}

// A path that does not start with "//" is left alone, and a last name without a closing "//" is
// not created: "//a//b//c" makes a and b only. A directory that exists already also sets error
// (EEXIST), so a non-zero error does not prove that the path is unusable.
int32_t make_directories(const std::wstring& path, int& error) {
  static const std::wstring kSep = L"//";
  if (path.compare(0, 2, kSep) != 0) return 0;
  std::vector<std::wstring> names;
  std::wstring rest = path;
  for (;;) {
    const size_t next = rest.find(kSep, 2);
    if (next == std::wstring::npos) break;
    names.push_back(rest.substr(2, next - 2));
    rest.erase(0, next);
  }
  std::wstring built = kSep;
  for (const auto& name : names) {
    built += name + kSep;
    if (::mkdir(narrow(built).c_str(), 0700) != 0) {
      error = errno;
      if (log_enabled(318)) log_write(318, VM::format("%1%|%2%", error, built));
    }
  }
  return 0;
}

int32_t make_directory_tree(const std::wstring& path) {
  std::string p = narrow(path);
  std::string built;
  size_t i = 0;
  while (i < p.size()) {
    const size_t slash = p.find('/', i);
    const size_t end = slash == std::string::npos ? p.size() : slash;
    built.append(p, i, end - i);
    // The second slash of a doubled pair adds no name, so built still ends in "/" and mkdir is
    // skipped. "/a//b/" creates "/a" and then "/a//b". Results are ignored here, since existing
    // parents fail as well; the check at the end decides.
    if (!built.empty() && built.back() != '/') ::mkdir(built.c_str(), 0700);
    if (slash == std::string::npos) break;
    built.push_back('/');
    i = slash + 1;
  }
  return is_directory_path(path);
}

int32_t delete_empty_directory(const std::wstring& path) {
  const std::string name = narrow(path);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(name.c_str()), &::closedir);
  if (!dir) return -1;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string n = entry->d_name;
    if (n != "." && n != "..") return -1;
  }
  dir.reset();
  return ::rmdir(name.c_str()) == 0 ? 0 : -1;
}

// Without a filter, "." and ".." are accepted too. Names are sorted as UTF-8 bytes before
// conversion and appended to whatever the caller's vector holds. An unreadable directory and one
// without a match both give -1.
int32_t scan_directory(const std::wstring& path, std::vector<std::wstring>& names,
                       const std::function<bool(const std::string&)>& filter) {
  const std::string name = narrow(path);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(name.c_str()), &::closedir);
  if (!dir) return -1;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!filter || filter(entry->d_name)) found.emplace_back(entry->d_name);
  }
  if (found.empty()) return -1;
  std::sort(found.begin(), found.end());
  for (const auto& n : found) names.push_back(string_to_wstring(n));
  return 0;
}

// 0 means yes and -1 means no, so the result must not be used as a bool. stat follows symbolic
// links, so a link to a regular file counts.
int32_t is_regular_path(const std::wstring& path) {
  struct stat st {};
  return ::stat(narrow(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 0 : -1;
}

int32_t is_directory_path(const std::wstring& path) {
  struct stat st {};
  return ::stat(narrow(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int64_t stat_file_size(const std::wstring& path) {
  struct stat st {};
  if (::stat(narrow(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// "/a/b" becomes "//a//b//", the form make_directories expects. Apply it once only: a path that is
// doubled already gets four slashes in each place.
std::wstring doubled_directory(const std::wstring& dir) {
  std::wstring withSlash = dir;
  if (withSlash.empty() || withSlash.back() != L'/') withSlash += L'/';
  std::wstring out;
  out.reserve(withSlash.size() * 2);
  for (wchar_t c : withSlash) {
    out += c;
    if (c == L'/') out += L'/';
  }
  return out;
}

} // namespace FileSystem
