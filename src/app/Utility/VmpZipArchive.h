#pragma once
// A zip archive being written: the zip-archive wrapper over minizip that the
// log and crash uploads use. Owns the minizip handle (closed by close() or
// the destructor). Entries are added from files by full path, so nothing
// changes the process's working folder and any thread may zip while others
// run. Entry names are relative and never contain ".." components.
// One thread per archive.

#include <memory>
#include <string>

class VmpZipArchive {
public:
  // Creates (truncates) the archive at `path`; nullptr when it cannot be made.
  static std::unique_ptr<VmpZipArchive> create(const std::string& path);
  ~VmpZipArchive();
  VmpZipArchive(const VmpZipArchive&) = delete;
  VmpZipArchive& operator=(const VmpZipArchive&) = delete;

  // Adds the regular file at `file_path` under `entry_name` (deflated, with
  // the file's modification time). False when the file cannot be read, the
  // name is not a safe relative name, or the archive is closed.
  bool addFile(const std::string& file_path, const std::string& entry_name);
  // Adds every regular file below `folder`, named by its path relative to
  // the folder after `prefix` ("" or "name/"); symbolic links are skipped.
  bool addDirectory(const std::string& folder, const std::string& prefix = "");
  // Writes the central directory; false when that fails. Idempotent.
  bool close();

  static bool isSafeEntryName(const std::string& name);

private:
  struct Handle;
  explicit VmpZipArchive(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> m_handle;
};
