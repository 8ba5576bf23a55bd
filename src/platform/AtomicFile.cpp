/*
 * Replaces a file by filling a temporary, syncing and closing it, then renaming it over the
 * target; reading pulls a regular file into memory under a size cap. The old content stays in
 * place until the rename, and a real failure after the temporary is created removes it, while a
 * simulated crash returns early and leaves it behind. The fault and the name counter are
 * process-wide atomics shared by all writers.
 */
#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation {
namespace {

std::atomic<AtomicFile::Fault> g_fault{AtomicFile::Fault::kNone};
std::atomic<uint64_t> g_counter{0};

// Owns a file descriptor.
class Fd {
public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  // Hands the descriptor over so the destructor does not close it a second time; write() needs
  // this to see the result of close().
  int release() { return std::exchange(m_fd, -1); }

private:
  int m_fd;
};

bool fail(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
  return false;
}

// write(2) may take fewer bytes than asked, so this loops over the remainder. On false, errno
// still holds the cause.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

} // namespace

void AtomicFile::set_fault(Fault fault) { g_fault = fault; }

bool AtomicFile::write(const std::string& path, std::string_view bytes, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  // The pid separates processes and the counter separates calls within one. Sitting in the
  // target's folder keeps the rename on one file system, where it is atomic.
  const fs::path temp = target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++g_counter);
  const Fault fault = g_fault.load();

  // 0600: what the application writes (a login token among it) is the
  // user's alone, not for every local account to read.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(error, "cannot create " + temp.string(), errno);
  if (fault == Fault::kCrashMidWrite) {
    write_all(fd.get(), bytes.data(), bytes.size() / 2);
    if (error) *error = "simulated crash while writing " + temp.string();
    return false;
  }
  // Syncing before the rename keeps a power loss from leaving the new name on data that had not
  // reached the disk.
  if (!write_all(fd.get(), bytes.data(), bytes.size()) || ::fsync(fd.get()) != 0) {
    // Saved first, since unlink() may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(error, "cannot write " + temp.string(), err);
  }
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(error, "cannot close " + temp.string(), err);
  }
  if (fault == Fault::kCrashBeforeRename) {
    if (error) *error = "simulated crash before renaming " + temp.string();
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(error, "cannot rename to " + path, err);
  }
  // Make the rename itself durable.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new content is already in place, so a failure here does not turn the result into false.
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

std::optional<std::string> AtomicFile::read(const std::string& path, std::string* error, std::uint64_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    fail(error, "cannot open " + path, errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    fail(error, "cannot stat " + path, errno);
    return std::nullopt;
  }
  // A folder also opens read-only, so it has to be turned away here.
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = path + " is not a regular file";
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    if (error) *error = path + " is larger than " + std::to_string(max_bytes) + " bytes";
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(error, "cannot read " + path, errno);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The file can grow after fstat(), so the cap is checked again on what was really read.
    if (out.size() > max_bytes) {
      if (error) *error = path + " is larger than " + std::to_string(max_bytes) + " bytes";
      return std::nullopt;
    }
  }
  return out;
}

} // namespace platform::foundation
