#pragma once
// Test support: a tiny server on 127.0.0.1 (ephemeral port) for session
// endpoints, over UDP or TCP. Waits are bounded readiness polls on real
// sockets, never timed sleeps.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/VmUniqueFd.h"
#include "kernel/session/ic2s_net_io.h"

namespace c2s_test {

inline bool wait_readable(int fd, int timeout_ms) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  return ::poll(&p, 1, timeout_ms) > 0;
}

inline sockaddr_in loopback(uint16_t port_host_order) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_host_order);
  return a;
}

inline uint16_t local_port(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

class test_server {
public:
  explicit test_server(int kind) : m_kind(kind) {
    const int type = kind == ic2s_net_io::kKindTcp ? SOCK_STREAM : SOCK_DGRAM;
    m_fd.reset(::socket(AF_INET, type, 0));
    sockaddr_in a = loopback(0);
    ::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (kind == ic2s_net_io::kKindTcp) ::listen(m_fd.get(), 8);
    m_port = local_port(m_fd.get());
  }

  uint16_t port() const { return m_port; }
  sockaddr_in address() const { return loopback(m_port); }

  // The next request: one datagram, or for TCP `stream_length` bytes of the
  // current connection (accepting one first when needed).
  std::optional<std::vector<uint8_t>> receive(size_t stream_length, int timeout_ms = 2000) {
    if (m_kind != ic2s_net_io::kKindTcp) {
      if (!wait_readable(m_fd.get(), timeout_ms)) return std::nullopt;
      std::vector<uint8_t> buffer(2048);
      socklen_t n = sizeof m_client;
      const ssize_t got = ::recvfrom(m_fd.get(), buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&m_client), &n);
      if (got < 0) return std::nullopt;
      buffer.resize(static_cast<size_t>(got));
      return buffer;
    }
    if (!m_connection.valid()) {
      if (!wait_readable(m_fd.get(), timeout_ms)) return std::nullopt;
      m_connection.reset(::accept(m_fd.get(), nullptr, nullptr));
    }
    std::vector<uint8_t> out;
    while (out.size() < stream_length) {
      if (!wait_readable(m_connection.get(), timeout_ms)) return std::nullopt;
      uint8_t chunk[512];
      const ssize_t got = ::recv(m_connection.get(), chunk, std::min(sizeof chunk, stream_length - out.size()), 0);
      if (got <= 0) return std::nullopt;
      out.insert(out.end(), chunk, chunk + got);
    }
    return out;
  }

  // Sends to the client of the last request (UDP) or on the connection.
  void reply(const std::vector<uint8_t>& bytes) {
    if (m_kind == ic2s_net_io::kKindTcp) {
      ::send(m_connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } else {
      ::sendto(m_fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_client),
               sizeof m_client);
    }
  }

  // Closes the current TCP connection (the next request opens a new one).
  void drop_connection() { m_connection.reset(); }

private:
  const int m_kind;
  VM::UniqueFd m_fd;
  VM::UniqueFd m_connection;
  uint16_t m_port = 0;
  sockaddr_in m_client{};
};

} // namespace c2s_test
