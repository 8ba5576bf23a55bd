#pragma once
// VM::UniqueFd: sole owner of one POSIX descriptor (file or socket). The
// descriptor is closed when the owner is destroyed or reset; release() hands
// it back to the caller without closing. -1 means "no descriptor".
// Not thread-safe: one holder at a time, as for any value.

#include <unistd.h>

#include <utility>

namespace VM {

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { reset(); }

  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  explicit operator bool() const { return valid(); }

  // Closes the held descriptor (if any) and takes `fd`.
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int release() { return std::exchange(m_fd, -1); }

private:
  int m_fd = -1;
};

} // namespace VM
