#pragma once
// A one-request HTTP server on a free loopback port for the tests of HTTP
// clients: it takes one connection, reads the request head and sends a
// canned answer. Every wait is bounded by poll() time-outs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include "kernel/common/VmNet.h"
#include "foundation/VmUniqueFd.h"

namespace vm_test {

class LoopbackHttp {
public:
  LoopbackHttp() : m_listener(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address = make_sockaddr(htonl(INADDR_LOOPBACK), 0);
    socklen_t length = sizeof address;
    if (!m_listener || ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener.get(), 4) != 0 ||
        ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      m_listener = VM::UniqueFd();
      return;
    }
    m_port = ntohs(address.sin_port);
  }

  bool ok() const { return static_cast<bool>(m_listener); }
  uint16_t port() const { return m_port; }

  // Takes one connection, returns its request head (empty when none came
  // within 10 s) after sending `answer` and closing.
  std::string serve_one(const std::string& answer) {
    pollfd p{m_listener.get(), POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return "";
    VM::UniqueFd client(::accept(m_listener.get(), nullptr, nullptr));
    std::string head;
    char buffer[1024];
    while (client && head.find("\r\n\r\n") == std::string::npos) {
      pollfd c{client.get(), POLLIN, 0};
      if (::poll(&c, 1, 10000) != 1) break;
      const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    if (client && !answer.empty()) ::send(client.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    return head;
  }

private:
  VM::UniqueFd m_listener;
  uint16_t m_port = 0;
};

} // namespace vm_test
