#pragma once
// CVmSmallFile: a small seed file (metafile, description backup) read or
// written whole by offset. The path is split into directory and name only
// when it holds a "."; otherwise every read and write fails. Owns its
// descriptor; one thread.

#include <cstdint>
#include <string>

namespace FileSystem {

class CVmSmallFile {
public:
  CVmSmallFile(const std::wstring& path, int64_t size, int32_t type);
  ~CVmSmallFile();
  CVmSmallFile(const CVmSmallFile&) = delete;
  CVmSmallFile& operator=(const CVmSmallFile&) = delete;

  // Exactly `length` bytes at `offset`; 0 or -1.
  int32_t read(char* buffer, int64_t offset, int32_t length);
  int32_t write(const char* buffer, int64_t offset, int32_t length);
  // size - index * 262,144, at most 262,144 (also for a block past the end).
  int32_t get_block_length(int32_t index) const;

private:
  int32_t open_if_closed();

  // Kept as given, read by nothing yet. (A batch that defines every member
  // of the class is where clang sees that, and fails the -Werror build.)
  [[maybe_unused]] int32_t m_type;
  std::wstring m_file_name;
  std::wstring m_directory;
  int64_t m_size;
  int m_fd = -1;
};

} // namespace FileSystem
