#include "kernel/session/ic2s_net_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <random>

#include "foundation/VmClock.h"
#include "kernel/common/VmNet.h"

namespace {

constexpr int kPortBase = 10000;
constexpr int kPortSpan = 10000;

// True when `events` can be served now; a poll error or a descriptor error
// also counts as ready so that the following call reports it.
bool ready(int socket, short events) {
  pollfd p{};
  p.fd = socket;
  p.events = events;
  const int n = ::poll(&p, 1, 0);
  return n > 0 && p.revents != 0;
}

} // namespace

ic2s_net_io::ic2s_net_io(int kind) : m_kind(kind) {}

ic2s_net_io::~ic2s_net_io() = default;

int ic2s_net_io::open_socket(int type, const sockaddr_in& server, int flags) {
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return -1;
  m_socket.reset(fd);
  if ((flags & kFlagNonBlocking) != 0 && set_non_blocking(fd) != 0) return -1;
  if (bind_random_port() != 0) return -1;
  m_server = server;
  return 0;
}

int ic2s_net_io::send(const uint8_t* bytes, int length) {
  if (!m_socket.valid() || bytes == nullptr || length <= 0) return -1;
  if (!ready(m_socket.get(), POLLOUT)) return 0;
  ssize_t n;
  if (m_kind == kKindTcp) {
    n = ::send(m_socket.get(), bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
  } else {
    n = ::sendto(m_socket.get(), bytes, static_cast<size_t>(length), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&m_server), sizeof(m_server));
  }
  if (n < 0) return socket_error_would_block(errno) ? 0 : -1;
  return static_cast<int>(n);
}

int ic2s_net_io::receive(uint8_t* buffer, int capacity) {
  if (!m_socket.valid() || buffer == nullptr || capacity <= 0) return -1;
  if (!ready(m_socket.get(), POLLIN)) return 0;
  const ssize_t n = ::recv(m_socket.get(), buffer, static_cast<size_t>(capacity), 0);
  if (n < 0) return socket_error_would_block(errno) ? 0 : -1;
  return static_cast<int>(n);
}

int ic2s_net_io::connect() {
  if (!m_socket.valid()) return -1;
  if (::connect(m_socket.get(), reinterpret_cast<const sockaddr*>(&m_server), sizeof(m_server)) == 0)
    return 0;
  return socket_error_in_progress(errno) ? 0 : -1;
}

int ic2s_net_io::set_non_blocking(int socket) {
  const int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0) return -1;
  return ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

int ic2s_net_io::bind_random_port() {
  if (!m_socket.valid()) return -1;
  // A generator of our own, seeded from the time of day: the start port only
  // needs to differ between runs, and reseeding the process-wide C generator
  // would disturb its other users.
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(now_ms_absolute()));
  uint16_t port = static_cast<uint16_t>(generator() % kPortSpan + kPortBase);
  for (;;) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0) return 0;
    if (!socket_error_address_in_use(errno)) return -1;
    ++port; // wraps to 0, which any free port satisfies
  }
}

int ic2s_net_io::close() {
  m_socket.reset();
  return 0;
}
