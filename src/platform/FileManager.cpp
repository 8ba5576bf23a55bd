/*
 * Wraps std::filesystem and a few POSIX calls so that failures come back as return values with an
 * optional text. The error_code overloads keep file system errors from being thrown, and the
 * report helpers turn them into the caller's message. Removing, moving and copying first examine
 * the path itself without following links, then act. Whole-file reads and writes are handed to
 * AtomicFile.
 */
#include "platform/FileManager.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

// Gives back false so that a bool method can fail in one statement; methods returning an optional
// use it for the text alone.
bool report(std::string* error, const std::string& what, const std::error_code& ec) {
  if (error) *error = what + ": " + ec.message();
  return false;
}

bool report(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

} // namespace

FileManager& FileManager::default_manager() {
  static FileManager manager;
  return manager;
}

// Follows symbolic links, so a link whose target is gone counts as missing here, although
// remove_item and move_item still see it. A path that cannot be examined also answers false, and
// sets *is_directory to false.
bool FileManager::file_exists(const std::string& path, bool* is_directory) const {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  const bool exists = !ec && fs::exists(status);
  if (is_directory) *is_directory = exists && fs::is_directory(status);
  return exists;
}

bool FileManager::create_directory(const std::string& path, Intermediates intermediates, std::string* error) const {
  std::error_code ec;
  if (intermediates == Intermediates::kCreate) {
    fs::create_directories(path, ec);
    if (ec) return report(error, "cannot create folder " + path, ec);
    // An existing folder is a success in this mode, so a path occupied by something else has to be
    // told apart here.
    if (!fs::is_directory(path, ec)) return report(error, path + " exists and is not a folder");
    return true;
  }
  // False without an error code means the folder was already there, a failure in this mode.
  if (!fs::create_directory(path, ec)) {
    if (ec) return report(error, "cannot create folder " + path, ec);
    return report(error, path + " already exists");
  }
  return true;
}

bool FileManager::remove_item(const std::string& path, std::string* error) const {
  std::error_code ec;
  // remove_all treats a missing path as nothing to do, not as an error, so absence is tested
  // first.
  if (!fs::exists(fs::symlink_status(path, ec))) return report(error, path + " does not exist");
  fs::remove_all(path, ec);
  if (ec) return report(error, "cannot remove " + path, ec);
  return true;
}

bool FileManager::move_item(const std::string& from, const std::string& to, std::string* error) const {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(from, ec))) return report(error, from + " does not exist");
  // rename would silently replace an existing file.
  if (fs::exists(fs::symlink_status(to, ec))) return report(error, to + " already exists");
  fs::rename(from, to, ec);
  // rename cannot cross file systems. The source goes only after copy_item succeeded; if that
  // removal fails, the result is false with the copy in place.
  if (ec == std::errc::cross_device_link) {
    // Another file system: copy, then remove the source.
    if (!copy_item(from, to, error)) return false;
    return remove_item(from, error);
  }
  if (ec) return report(error, "cannot move " + from + " to " + to, ec);
  return true;
}

bool FileManager::copy_item(const std::string& from, const std::string& to, std::string* error) const {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(from, ec))) return report(error, from + " does not exist");
  if (fs::exists(fs::symlink_status(to, ec))) return report(error, to + " already exists");
  // copy_symlinks recreates links as links instead of copying what they point to.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return report(error, "cannot copy " + from + " to " + to, ec);
  return true;
}

std::optional<std::vector<std::string>> FileManager::contents_of_directory(const std::string& path,
                                                                           std::string* error) const {
  std::error_code ec;
  std::vector<std::string> names;
  // The error code is tested before the iterator is used, both after opening and after an
  // increment.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) {
    report(error, "cannot list " + path, ec);
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<std::string>> FileManager::subpaths(const std::string& path, std::string* error) const {
  std::error_code ec;
  std::vector<std::string> out;
  const fs::path base(path);
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(fs::relative(it->path(), base, ec).string());
  if (ec) {
    report(error, "cannot walk " + path, ec);
    return std::nullopt;
  }
  // Whole strings are compared bytewise: "a-b" sorts before "a/c" because '-' is below '/', so a
  // folder's entries need not follow it directly.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<FileAttributes> FileManager::attributes(const std::string& path, std::string* error) const {
  struct stat st {};
  // lstat describes a link itself; with stat the symlink type below could not be reached.
  if (::lstat(path.c_str(), &st) != 0) {
    report(error, "cannot read the attributes of " + path, std::error_code(errno, std::generic_category()));
    return std::nullopt;
  }
  FileAttributes a;
  if (S_ISREG(st.st_mode)) a.type = FileAttributes::Type::kRegular;
  else if (S_ISDIR(st.st_mode)) a.type = FileAttributes::Type::kDirectory;
  else if (S_ISLNK(st.st_mode)) a.type = FileAttributes::Type::kSymlink;
  a.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  a.modification_date = Date{static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9};
  return a;
}

bool FileManager::set_modification_date(const std::string& path, Date date, std::string* error) const {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  // floor keeps the nanoseconds non-negative before 1970: -0.25 gives -1 s and 750000000 ns, where
  // truncation would give 0 s and a negative count that utimensat refuses.
  const double whole = std::floor(date.seconds_since_1970);
  times[1].tv_sec = static_cast<time_t>(whole);
  times[1].tv_nsec = static_cast<long>((date.seconds_since_1970 - whole) * 1e9);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    return report(error, "cannot set the date of " + path, std::error_code(errno, std::generic_category()));
  return true;
}

std::uint64_t FileManager::size_of_item(const std::string& path) const {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return fs::file_size(path, ec);
  std::uint64_t total = 0;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code per entry, so that one unreadable file is left out of the sum without ending
    // the walk. A missing path gives 0.
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) {
      const auto size = it->file_size(size_ec);
      if (!size_ec) total += size;
    }
  }
  return total;
}

std::optional<std::uint64_t> FileManager::free_space(const std::string& path, std::string* error) const {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) {
    report(error, "cannot read the free space of " + path, std::error_code(errno, std::generic_category()));
    return std::nullopt;
  }
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize; widening before
  // multiplying avoids overflow where the fields are narrower.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::optional<Data> FileManager::contents_at_path(const std::string& path, std::string* error) const {
  auto bytes = AtomicFile::read(path, error);
  if (!bytes) return std::nullopt;
  return Data(bytes->begin(), bytes->end());
}

bool FileManager::write_atomically(const std::string& path, const Data& data, std::string* error) const {
  return AtomicFile::write(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

bool FileManager::write_atomically(const std::string& path, std::string_view text, std::string* error) const {
  return AtomicFile::write(path, text, error);
}

} // namespace platform::foundation
