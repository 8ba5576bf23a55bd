#pragma once
// File-system utilities of the application: its standard folders, existence
// tests, folder creation, deletion that succeeds when nothing is there,
// folder-tree and file-system sizes, creation dates, listings, zipping one
// file for upload and moving a folder's content. Stateless; any thread.
// Failures are results (false, nullopt, 0), never exceptions.

#include "platform/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VMUtility_File {
public:
  static std::string iOSDocumentDirectory();
  static std::string iOSCacheDirectory();
  // Documents + "iPadVelmorin.plist".
  static std::string iPadVelmorinPlistPath();
  // The name of the application's home folder (after its last "/").
  static std::string boundleName();

  static bool fileExistsAtPath(const std::string& path);
  // True when a folder is there or was created with its missing parents;
  // false when a file is in the way or creation fails.
  static bool createDirectory(const std::string& path);
  // True when nothing is there afterwards: a missing path counts as done; a
  // folder goes with its content; a symbolic link goes, not its target.
  static bool deleteFile(const std::string& path);
  // Creation (birth) time where the file system records it, else the
  // modification time; nullopt when the item cannot be read.
  static std::optional<platform::foundation::Date> fileCreationDate(const std::string& path);
  // Names of the folder's entries, sorted, not recursive.
  static std::optional<std::vector<std::string>> GetAllFiles(const std::string& folder);

  // Bytes of a folder tree: regular files and links count their own size
  // (links are not followed), sub-folders their tree plus their own size;
  // 0 when the folder cannot be opened or is empty.
  static std::uint64_t folderSizeWithPath(const std::string& folder);
  static std::uint64_t directorySizeAtPath(const char* folder);

  // Zips the file into "<path>.zip" (an older archive there is replaced)
  // under its own name; the source stays. The archive path, or nullopt (and
  // no archive left behind) when the file cannot be read or the archive
  // cannot be written. Never changes the working folder.
  static std::optional<std::string> compressFileToZip(const std::string& path);

  // Moves each entry of `from` into `to` (created when missing): an entry
  // absent at the destination is copied then deleted at the source; one
  // present is replaced only with `overwrite`, else both stay. A failed copy
  // leaves its source in place and the loop goes on. Both paths required.
  static void moveDirectoryContentFrom(const std::string& from, const std::string& to, bool overwrite);

  // Free bytes of the file system holding Documents; total bytes of the one
  // holding Caches (0 when unknown).
  static std::uint64_t diskFreeCapacity();
  static std::uint64_t diskCapacity();
};
