#pragma once
// File and folder operations as the application performs them. Every
// operation answers success plainly and, on failure, sets *error (when given)
// to a readable cause; none throws. Paths are plain UTF-8 text. Thread-safe
// (no state).

#include "platform/Date.h"
#include "platform/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

struct FileAttributes {
  enum class Type { kRegular, kDirectory, kSymlink, kOther };
  Type type = Type::kOther;
  std::uint64_t size = 0; // bytes; 0 for folders
  Date modification_date;
};

enum class Intermediates { kCreate, kRequireParent };

class FileManager {
public:
  static FileManager& default_manager();

  bool file_exists(const std::string& path, bool* is_directory = nullptr) const;
  bool create_directory(const std::string& path, Intermediates intermediates, std::string* error = nullptr) const;
  // Removes a file, or a folder with everything in it.
  bool remove_item(const std::string& path, std::string* error = nullptr) const;
  // Fails when `to` exists (as the platform does); folders move whole.
  bool move_item(const std::string& from, const std::string& to, std::string* error = nullptr) const;
  // Copies a file or a whole folder; fails when `to` exists.
  bool copy_item(const std::string& from, const std::string& to, std::string* error = nullptr) const;

  // Names of the entries of a folder, sorted.
  std::optional<std::vector<std::string>> contents_of_directory(const std::string& path,
                                                                std::string* error = nullptr) const;
  // Every path below a folder, relative to it, sorted (a walk).
  std::optional<std::vector<std::string>> subpaths(const std::string& path, std::string* error = nullptr) const;

  std::optional<FileAttributes> attributes(const std::string& path, std::string* error = nullptr) const;
  bool set_modification_date(const std::string& path, Date date, std::string* error = nullptr) const;
  // Sum of the sizes of the regular files at or below `path`.
  std::uint64_t size_of_item(const std::string& path) const;
  // Bytes available to the application on the file system holding `path`.
  std::optional<std::uint64_t> free_space(const std::string& path, std::string* error = nullptr) const;

  // Whole-file read and atomic write (see AtomicFile).
  std::optional<Data> contents_at_path(const std::string& path, std::string* error = nullptr) const;
  bool write_atomically(const std::string& path, const Data& data, std::string* error = nullptr) const;
  bool write_atomically(const std::string& path, std::string_view text, std::string* error = nullptr) const;

private:
  FileManager() = default;
};

} // namespace platform::foundation
