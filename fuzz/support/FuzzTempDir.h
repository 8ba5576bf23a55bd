#pragma once
// Fuzz targets only: one scratch directory per fuzzing process, on /dev/shm
// when it is writable (parsers that fsync stay fast there), removed when the
// process ends normally. Inputs that a parser reads from a file are written
// into it first.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzz {

class TempDir {
public:
  TempDir() {
    const std::filesystem::path base =
        ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                        : std::filesystem::temp_directory_path();
    std::string pattern = (base / "vmfuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

  // Replaces the file `name` with exactly these bytes; returns its path.
  std::string write(const std::string& name, const uint8_t* data, size_t size) const {
    const std::string target = file(name);
    write_to(target, data, size);
    return target;
  }
  // Replaces the file at `path` with exactly these bytes.
  static void write_to(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.good()) std::abort();
  }

private:
  std::string m_path;
};

} // namespace fuzz
