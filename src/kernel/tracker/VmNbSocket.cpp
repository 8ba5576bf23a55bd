/*
 * Opens, writes and reads non-blocking IPv4 sockets in single steps that the caller repeats. After
 * nb_connect, nb_send answers kNotReady until a stream's handshake has finished, so writability
 * doubles as the sign of a connection. Both transfer functions poll first and set the count to 0
 * before anything can fail.
 */
#include "kernel/tracker/VmNbSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "kernel/common/VmNet.h"

namespace VM {
namespace {

// 1 ready, 0 not ready, -1 poll failure or error on the socket.
int ready(int fd, short events) {
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, 0);
  if (n < 0) return -1;
  if (n == 0) return 0;
  if ((p.revents & (POLLERR | POLLNVAL)) != 0) return -1;
  // A hang-up counts as ready, so that recv() gets to see the remaining data or the close.
  return (p.revents & (events | POLLHUP)) != 0 ? 1 : 0;
}

} // namespace

NbStatus nb_connect(UniqueFd& fd, NbTransport transport, uint32_t ip, uint16_t port) {
  const bool stream = transport == NbTransport::kStream;
  fd.reset(::socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, stream ? IPPROTO_TCP : IPPROTO_UDP));
  if (!fd) return NbStatus::kSocketFailed;
  if (socket_set_nonblocking(fd.get()) != 0) {
    fd.reset();
    return NbStatus::kNonblockFailed;
  }
  const sockaddr_in to = make_sockaddr(htonl(ip), htons(port));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
      !socket_error_in_progress(errno))
    return NbStatus::kConnectFailed;
  return NbStatus::kOk;
}

NbStatus nb_send(int fd, const void* data, size_t length, int& count) {
  count = 0;
  const int r = ready(fd, POLLOUT);
  if (r < 0) return NbStatus::kPollError;
  if (r == 0) return NbStatus::kNotReady;
  // MSG_NOSIGNAL turns a write to a closed stream into an error instead of a SIGPIPE. Fewer bytes
  // than asked may be taken; count tells how many.
  const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
  if (sent < 0) {
    if (socket_error_would_block(errno)) return NbStatus::kWouldBlock;
    if (socket_error_in_progress(errno)) return NbStatus::kInProgress;
    return NbStatus::kIoFailed;
  }
  count = static_cast<int>(sent);
  return NbStatus::kOk;
}

NbStatus nb_recv(int fd, void* buffer, size_t size, int& count) {
  count = 0;
  const int r = ready(fd, POLLIN);
  if (r < 0) return NbStatus::kPollError;
  if (r == 0) return NbStatus::kNotReady;
  const ssize_t got = ::recv(fd, buffer, size, 0);
  if (got < 0) return socket_error_would_block(errno) ? NbStatus::kOk : NbStatus::kIoFailed;
  count = static_cast<int>(got);
  return NbStatus::kOk;
}

} // namespace VM
