/*
 * Wraps the platform file manager, POSIX calls and the zip writer behind calls that report failure
 * in their result. Folder paths come from AppHome, and the disk figures are measured on those
 * folders. Deletion and moving test for an entry without following links, so a dangling link still
 * counts as present. Zipping builds on deletion: it clears the old archive first and removes a
 * partial one after a failure.
 */
#include "app/Utility/VMUtility_File.h"

#include "app/Utility/VmpZipArchive.h"
#include "platform/AppHome.h"
#include "platform/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace pf = platform::foundation;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Adds up the entries depth first. A folder's own size is added by its parent's loop, so the top
// folder's is not counted. Entries that cannot be read are passed over, which makes the total a
// lower bound.
std::uint64_t tree_size(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return 0;
  std::uint64_t total = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Adds a separator only when the folder does not already end in one, so "tree" and "tree/"
    // give the same paths.
    const std::string path = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      total += tree_size(path) + static_cast<std::uint64_t>(st.st_size);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

// Trailing slashes go first, so "/x/app/" gives "app" and not an empty name; a lone "/" gives an
// empty name.
std::string last_component(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string VMUtility_File::iOSDocumentDirectory() { return pf::AppHome::documents(); }

std::string VMUtility_File::iOSCacheDirectory() { return pf::AppHome::caches(); }

std::string VMUtility_File::iPadVelmorinPlistPath() { return iOSDocumentDirectory() + "/iPadVelmorin.plist"; }

std::string VMUtility_File::boundleName() { return last_component(pf::AppHome::root()); }

bool VMUtility_File::fileExistsAtPath(const std::string& path) {
  return !path.empty() && pf::FileManager::default_manager().file_exists(path);
}

bool VMUtility_File::createDirectory(const std::string& path) {
  if (path.empty()) return false;
  bool is_dir = false;
  // A file at the path does not return here: it falls through to the creation call, which then
  // fails.
  if (pf::FileManager::default_manager().file_exists(path, &is_dir) && is_dir) return true;
  return pf::FileManager::default_manager().create_directory(path, pf::Intermediates::kCreate);
}

bool VMUtility_File::deleteFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return true;
  return pf::FileManager::default_manager().remove_item(path);
}

std::optional<pf::Date> VMUtility_File::fileCreationDate(const std::string& path) {
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &stx) != 0) return std::nullopt;
  // The mask tells which fields the file system really filled in, so the birth time is used only
  // when its bit is set.
  const auto& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
  return pf::Date{static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9};
}

std::optional<std::vector<std::string>> VMUtility_File::GetAllFiles(const std::string& folder) {
  return pf::FileManager::default_manager().contents_of_directory(folder);
}

std::uint64_t VMUtility_File::folderSizeWithPath(const std::string& folder) { return tree_size(folder); }

std::uint64_t VMUtility_File::directorySizeAtPath(const char* folder) { return folder ? tree_size(folder) : 0; }

std::optional<std::string> VMUtility_File::compressFileToZip(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted; a folder is refused.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::string archive_path = path + ".zip";
  if (!deleteFile(archive_path)) return std::nullopt;
  auto archive = VmpZipArchive::create(archive_path);
  if (!archive) return std::nullopt;
  const bool added = archive->addFile(path, last_component(path));
  // The archive is closed even when adding failed, so that the partial file is finished with
  // before it is deleted.
  const bool closed = archive->close();
  if (!added || !closed) {
    deleteFile(archive_path);
    return std::nullopt;
  }
  return archive_path;
}

void VMUtility_File::moveDirectoryContentFrom(const std::string& from, const std::string& to, bool overwrite) {
  if (from.empty() || to.empty()) return;
  auto& fm = pf::FileManager::default_manager();
  const auto entries = fm.contents_of_directory(from);
  // An unreadable source ends the call before the destination is created.
  if (!entries) return;
  if (!createDirectory(to)) return;
  for (const auto& name : *entries) {
    const std::string source = from + "/" + name;
    const std::string target = to + "/" + name;
    std::error_code ec;
    const bool present = std::filesystem::exists(std::filesystem::symlink_status(target, ec));
    if (present) {
      if (!overwrite) continue;
      // The old entry goes as a whole, so a sub-folder is replaced and not merged with the new
      // one. If it cannot be removed, the source stays where it is.
      if (!fm.remove_item(target)) continue;
    }
    // The source is removed only after a successful copy, so a failed copy does not cost the
    // original.
    if (fm.copy_item(source, target)) fm.remove_item(source);
  }
}

std::uint64_t VMUtility_File::diskFreeCapacity() {
  struct statvfs vfs {};
  if (::statvfs(iOSDocumentDirectory().c_str(), &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::uint64_t VMUtility_File::diskCapacity() {
  struct statvfs vfs {};
  if (::statvfs(iOSCacheDirectory().c_str(), &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
}
