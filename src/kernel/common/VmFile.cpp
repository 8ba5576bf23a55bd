/*
 * Wraps POSIX file calls for callers with wide paths, which are narrowed just before the system
 * call. Most functions return 0 for success or "yes" and -1 otherwise, while sizes are byte counts
 * or -1. Copies are built in a temporary file and renamed into place. The two directory walkers
 * treat a directory that cannot be opened as empty and return 0.
 */
#include "kernel/common/VmFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "foundation/VmUniqueFd.h"
#include "foundation/VmUtf.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const {
    if (dir != nullptr) ::closedir(dir);
  }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

std::string narrow(const std::wstring& path) { return wstring_to_string(path); }

VM::DirEntryType entry_type(DIR* dir, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    // Some file systems do not fill d_type; ask the inode instead.
    struct stat st {};
    // The lookup is relative to the open directory and does not follow links, so a link is
    // reported as a link, just as d_type would report it.
    if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(st.st_mode)) return VM::DirEntryType::kRegular;
      if (S_ISDIR(st.st_mode)) return VM::DirEntryType::kDirectory;
      if (S_ISLNK(st.st_mode)) return VM::DirEntryType::kSymlink;
      return VM::DirEntryType::kOther;
    }
    return VM::DirEntryType::kUnknown;
  }
  switch (type) {
  case DT_REG:
    return VM::DirEntryType::kRegular;
  case DT_DIR:
    return VM::DirEntryType::kDirectory;
  case DT_LNK:
    return VM::DirEntryType::kSymlink;
  default:
    return VM::DirEntryType::kOther;
  }
}

// Reads exactly size bytes at offset (retrying short reads); false otherwise.
bool read_fully(int fd, char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the file ended before size bytes were read, which counts as failure.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// pwrite may accept only part of the data, so the loop goes on from where it stopped: if 60 of 100
// bytes are written, the next call sends 40 at offset + 60.
bool write_fully(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// The temporary file lies in the target's own directory, so the final rename stays within one file
// system. The process id separates processes and the atomic counter separates calls within one
// process.
std::string temp_name_beside(const std::string& target) {
  static std::atomic<unsigned> s_sequence{0};
  return target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++s_sequence);
}

} // namespace

// "/a/b.txt" gives "b.txt", a path without a slash is returned whole, and "/a/" gives an empty
// name.
std::wstring path_file_name(std::wstring_view path) {
  const size_t slash = path.rfind(L'/');
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// The slash is kept, so directory plus file name gives the path again: "/a/b.txt" yields "/a/".
std::wstring path_directory(std::wstring_view path) {
  const size_t slash = path.rfind(L'/');
  return slash == std::wstring_view::npos ? std::wstring()
                                          : std::wstring(path.substr(0, slash + 1));
}

int stat_path(const std::string& path, struct stat& record) {
  return ::stat(path.c_str(), &record);
}

int access_path(const std::string& path, int mode) { return ::access(path.c_str(), mode); }

int64_t file_size_narrow(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t file_size(const std::wstring& path) { return file_size_narrow(narrow(path)); }

int file_remove(const std::wstring& path) { return file_remove_narrow(narrow(path)); }

int file_remove_narrow(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : -1; }

// "Yes" is 0 here, so callers must compare with 0 rather than use the result as a truth value.
// Links are followed.
int is_directory(const std::wstring& path) {
  struct stat st {};
  return (::stat(narrow(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}

// Creates the last component alone: a missing parent gives -1, and so does a directory that
// already exists.
int make_directory(const std::wstring& path) {
  return ::mkdir(narrow(path).c_str(), 0700) == 0 ? 0 : -1;
}

int is_regular_file_narrow(const std::string& path) {
  struct stat st {};
  return (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? 0 : -1;
}

int is_regular_file(const std::wstring& path) { return is_regular_file_narrow(narrow(path)); }

int file_rename(const std::wstring& from, const std::wstring& to) {
  // rename replaces an existing target file in one step, and fails when the two paths are on
  // different file systems.
  return ::rename(narrow(from).c_str(), narrow(to).c_str()) == 0 ? 0 : -1;
}

int file_copy(const std::wstring& from, const std::wstring& to) {
  const std::string source = narrow(from);
  const std::string target = narrow(to);

  VM::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return -1;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // The whole file is held in memory at the size fstat reported. Bytes appended later are not
  // copied, and a file that shrinks meanwhile makes the copy fail.
  std::vector<char> content(static_cast<size_t>(st.st_size));
  if (!content.empty() && !read_fully(in.get(), content.data(), content.size(), 0)) return -1;
  in.reset();

  const std::string temp = temp_name_beside(target);
  VM::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out) return -1;
  // The data is forced to disk before the rename, so the target's name does not come to refer to
  // content that is still unwritten.
  const bool written =
      (content.empty() || write_fully(out.get(), content.data(), content.size(), 0)) &&
      ::fsync(out.get()) == 0;
  // release gives up ownership first, so the descriptor is not closed twice. The result counts
  // because some file systems report write errors only on close.
  const int close_result = ::close(out.release());
  if (!written || close_result != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    // unlink can overwrite errno, so the value from the failed step is saved and restored for the
    // caller.
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return -1;
  }
  return 0;
}

// Names are added to what the set already holds. Without a filter "." and ".." are included too.
int list_directory(const std::wstring& directory, std::set<std::wstring>& names,
                   const VM::DirEntryFilter& filter) {
  UniqueDir dir(::opendir(narrow(directory).c_str()));
  if (!dir) return 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    VM::DirEntry item{string_to_wstring(entry->d_name), VM::DirEntryType::kUnknown};
    if (filter) {
      // The type is looked up only for a filter, which spares a possible fstatat for each entry.
      item.type = entry_type(dir.get(), *entry);
      if (!filter(item)) continue;
    }
    names.insert(std::move(item.name));
  }
  return 0;
}

int remove_directory_files(const std::wstring& directory, const std::wstring& pattern) {
  // An empty directory name is refused, because the slash added below would turn it into the root
  // directory.
  if (directory.empty() || pattern.empty()) return -1;
  std::string base = narrow(directory);
  if (base.back() != '/') base.push_back('/');
  const std::string narrow_pattern = narrow(pattern);
  // Names are collected first and kept narrow, so that a name which is not
  // valid UTF-8 is still unlinked by its exact bytes.
  std::vector<std::string> names;
  {
    UniqueDir dir(::opendir(base.c_str()));
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir.get()))
      names.emplace_back(entry->d_name);
  }
  for (const std::string& name : names) {
    // With flags 0 a "*" also matches a leading dot, so "*" selects hidden files as well.
    if (::fnmatch(narrow_pattern.c_str(), name.c_str(), 0) != 0) continue;
    // unlink refuses directories, so ".", ".." and sub-directories stay.
    ::unlink((base + name).c_str());
  }
  return 0;
}

VM::UniqueFile fopen_wide(const std::wstring& path, const std::wstring& mode) {
  // The temporary narrow string lives until the call returns, so the pointer stays valid while it
  // is used.
  return fopen_wide(path, narrow(mode).c_str());
}

VM::UniqueFile fopen_wide(const std::wstring& path, const char* mode) {
  // A null mode gives an empty handle, the same result as a failed fopen.
  if (mode == nullptr) return nullptr;
  return VM::UniqueFile(std::fopen(narrow(path).c_str(), mode));
}
