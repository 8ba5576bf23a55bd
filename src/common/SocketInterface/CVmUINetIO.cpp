#include "common/SocketInterface/CVmUINetIO.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "foundation/VmClock.h"

namespace {
std::atomic<CVmUINetIO::port_reader> g_in_process_port{nullptr};

int poll_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, 0);
  // A signal during the wait (EINTR) is no failure: counted as one, it
  // marked the transport failed for good, and every later call went unheard.
  if (n < 0) return errno == EINTR ? 0 : -1;
  if (n == 0) return 0;
  if (p.revents & events) return 1;
  if (p.revents & (POLLERR | POLLNVAL)) return -1;
  if (p.revents & POLLHUP) return 1;
  return 0;
}
} // namespace

CVmUINetIO::CVmUINetIO(uint16_t fixed_port) : m_fixed_port(fixed_port), m_receive(kReceiveChunk) {}

CVmUINetIO::~CVmUINetIO() { stop(); }

void CVmUINetIO::set_in_process_port_reader(port_reader reader) { g_in_process_port.store(reader); }

uint16_t CVmUINetIO::get_kernel_port() {
  if (m_fixed_port != 0) return m_fixed_port;
  const port_reader reader = g_in_process_port.load();
  return reader != nullptr ? reader() : 0;
}

int32_t CVmUINetIO::connect_kernel(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return ::connect(m_socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 ? 0 : -1;
}

int32_t CVmUINetIO::connect_only() {
  m_socket.reset(::socket(AF_INET, SOCK_STREAM, 0));
  if (!m_socket) return -1;
  uint16_t port = 0;
  for (int i = 0; i < kPortPolls; ++i) {
    port = get_kernel_port();
    if (port > 0) break;
    sleep_ms(kPortPollPauseMs);
  }
  if (port == 0) return -1;
  if (connect_kernel(port) != 0) return -1;
  const int flags = ::fcntl(m_socket.get(), F_GETFL, 0);
  if (flags < 0 || ::fcntl(m_socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  return 0;
}

int32_t CVmUINetIO::init() {
  if (connect_only() != 0) return -1;
  start_thread();
  return 0;
}

int32_t CVmUINetIO::send_bytes() {
  // poll skips a closed socket (-1) and answers "not ready" for ever: the
  // requests stayed queued and the transport never counted as failed.
  if (!m_socket) return -1;
  const int ready = poll_ready(m_socket.get(), POLLOUT);
  if (ready <= 0) return ready;
  const ssize_t sent = ::send(m_socket.get(), m_send_buffer.data(), m_send_buffer.size(), MSG_NOSIGNAL);
  // EINTR as with poll above: a signal is no failure of the transport.
  if (sent < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
  m_send_buffer.erase(0, static_cast<size_t>(sent));
  return 0;
}

int32_t CVmUINetIO::recv_bytes() {
  if (!m_socket) return -1; // as in send_bytes
  const int ready = poll_ready(m_socket.get(), POLLIN);
  if (ready <= 0) return ready;
  const ssize_t n = ::recv(m_socket.get(), m_receive.data(), m_receive.size(), 0);
  if (n > 0) {
    m_recv_buffer.append(m_receive.data(), static_cast<size_t>(n));
    return 0;
  }
  if (n == 0) return -1; // the kernel closed the connection
  return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}
