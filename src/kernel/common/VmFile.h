#pragma once
// Path splitting and file-system calls of the kernel. Kernel paths are wide
// strings with "/" as separator; they are converted to UTF-8 for the system
// calls. Results are 0 for success and -1 for failure unless stated; on
// failure errno is left as the system set it. Nothing here logs.

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace VM {

// Owner of a C stream; closes it when destroyed.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

enum class DirEntryType { kUnknown, kRegular, kDirectory, kSymlink, kOther };

// One entry of a directory scan as list_directory's filter sees it.
struct DirEntry {
  std::wstring name;
  DirEntryType type;
};

// Answers true for the entries to keep.
using DirEntryFilter = std::function<bool(const DirEntry&)>;

} // namespace VM

// The part after the last "/"; the whole path when there is none.
std::wstring path_file_name(std::wstring_view path);
// The part up to and including the last "/"; empty when there is none.
std::wstring path_directory(std::wstring_view path);

// The system's stat and access results.
int stat_path(const std::string& path, struct stat& record);
int access_path(const std::string& path, int mode);

// Size in bytes, -1 when stat fails.
int64_t file_size_narrow(const std::string& path);
int64_t file_size(const std::wstring& path);

// Unlinks the file.
int file_remove(const std::wstring& path);
int file_remove_narrow(const std::string& path);

// 0 when the path is a directory, else -1.
int is_directory(const std::wstring& path);
// Creates one directory (no parents) with permission 0700.
int make_directory(const std::wstring& path);
// 0 when the path is a regular file, else -1.
int is_regular_file_narrow(const std::string& path);
int is_regular_file(const std::wstring& path);

int file_rename(const std::wstring& from, const std::wstring& to);

// Copies the regular file `from` to `to`, which is replaced atomically: the
// content goes to a temporary file beside `to` that is renamed over it, so a
// failed copy leaves any earlier `to` intact. -1 when `from` is no regular
// file or any step fails. Holds the whole file in memory (small control files).
int file_copy(const std::wstring& from, const std::wstring& to);

// Adds the names of the directory's entries that pass `filter` (every entry,
// "." and ".." included, when the filter is empty) to `names`. An unreadable
// directory adds nothing. Returns 0.
int list_directory(const std::wstring& directory, std::set<std::wstring>& names,
                   const VM::DirEntryFilter& filter = {});

// Unlinks every entry of `directory` whose name matches the shell pattern
// `pattern` ("*" selects all); entries that are not files stay. A directory
// without a trailing "/" gets one. -1 when either argument is empty, else 0.
int remove_directory_files(const std::wstring& directory, const std::wstring& pattern);

// The C stream of the path opened with `mode` (as fopen), or null.
VM::UniqueFile fopen_wide(const std::wstring& path, const std::wstring& mode);
VM::UniqueFile fopen_wide(const std::wstring& path, const char* mode);
