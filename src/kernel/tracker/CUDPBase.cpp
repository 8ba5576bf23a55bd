/*
 * Exchanges datagrams with one peer over a non-blocking socket, waiting up to 10 ms in select
 * before each transfer. Connect sets the peer and has to come first, since Send and Recv return -1
 * without a descriptor.
 */
#include "kernel/tracker/CUDPBase.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kSelectWaitUs = 10000;

// 1 ready, 0 time-out, -1 error.
int wait_ready(int fd, bool for_write) {
  // An fd_set has room for descriptors below FD_SETSIZE only; FD_SET on a larger one would write
  // outside it.
  if (fd >= FD_SETSIZE) return -1;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval tv{0, kSelectWaitUs};
  const int n = for_write ? ::select(fd + 1, nullptr, &set, nullptr, &tv)
                          : ::select(fd + 1, &set, nullptr, nullptr, &tv);
  return n < 0 ? -1 : (n == 0 ? 0 : 1);
}
} // namespace

CUDPBase::~CUDPBase() {
  if (m_fd >= 0) ::close(m_fd);
}

int CUDPBase::Connect(uint32_t address, uint16_t port) {
  // A repeated Connect starts from a new socket, so no datagram queued from the former peer is
  // read later.
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (m_fd < 0) return -1;
  const int flags = ::fcntl(m_fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = port;
  return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ? 0 : -1;
}

int CUDPBase::Send(const char* data, size_t length) {
  if (m_fd < 0) return -1;
  const int ready = wait_ready(m_fd, true);
  if (ready <= 0) return ready == 0 ? -2 : -1;
  // An error of send itself comes back as its own -1, distinct from the -2 of a time-out.
  return static_cast<int>(::send(m_fd, data, length, MSG_NOSIGNAL));
}

int CUDPBase::Recv(char* buffer, size_t size) {
  if (m_fd < 0) return -1;
  const int ready = wait_ready(m_fd, false);
  if (ready <= 0) return ready == 0 ? -2 : -1;
  return static_cast<int>(::recv(m_fd, buffer, size, 0));
}
