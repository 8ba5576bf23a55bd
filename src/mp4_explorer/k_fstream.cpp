#include "mp4_explorer/k_fstream.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/VmUtf.h"

namespace vm {

void k_fstream::open(const std::wstring& path, std::ios_base::openmode mode) {
  std::fstream::open(narrow_path(path), mode);
}

// One UTF-8 conversion serves every caller, in place of a conversion per
// locale ("LANG", or a fixed Chinese UTF-8 one): switching the process's
// locale from a path helper would change every other thread's conversions
// under it, and the kernel's paths are UTF-8 whatever the environment says.
// A character UTF-8 cannot hold becomes U+FFFD rather than the zero bytes
// of a raw copy.
std::string narrow_path(const std::wstring& path) { return wstring_to_string(path); }

} // namespace vm

namespace {

// Owns a POSIX descriptor for the length of one call.
class unique_fd {
public:
  explicit unique_fd(int fd) : m_fd(fd) {}
  ~unique_fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  int get() const { return m_fd; }

private:
  int m_fd;
};

} // namespace

int fstream_open(vm::k_fstream& stream, const std::wstring& path, bool read_only) {
  const auto mode = read_only ? (std::ios::in | std::ios::binary)
                              : (std::ios::in | std::ios::out | std::ios::binary);
  stream.open(path, mode);
  return stream.is_open() ? 0 : -1;
}

int64_t fstream_write_at(vm::k_fstream& stream, const void* bytes, uint64_t position,
                         uint64_t n) {
  stream.clear();
  stream.seekp(static_cast<std::streamoff>(position));
  if (!stream) return -1;
  stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
  if (!stream) return -1;
  return static_cast<int64_t>(n);
}

int fstream_close(vm::k_fstream& stream) {
  stream.close();
  stream.clear();
  return 0;
}

int create_sized_file(const std::wstring& path, uint64_t size) {
  const std::string narrow = vm::narrow_path(path);
  // A path with an embedded zero byte would name another file than the one asked for.
  if (narrow.empty() || narrow.find('\0') != std::string::npos) return -1;
  unique_fd fd(::open(narrow.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664));
  if (fd.get() < 0) return -1;
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    ::unlink(narrow.c_str());
    return -1;
  }
  return 0;
}
