#pragma once
// Fuzz targets only: a TCP listener on loopback and the blocking pieces of a
// one-answer server (read a request head, send bytes), with poll time-outs so
// a silent client never holds a run.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace fuzz {

// A listening socket on 127.0.0.1 with a port of the system's choice.
inline int loopback_listener(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) std::abort();
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(a.sin_port);
  return fd;
}

inline bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

// Reads until "\r\n\r\n", the end of the stream or 5 s of silence.
inline std::string read_head(int fd) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos && readable(fd, 5000)) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  return head;
}

// Sends all of `bytes` unless the peer goes away.
inline void send_all(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// A loopback server for the whole process: answers connections with the
// current answer (a redirect to the same server asks again), reading the
// request head first, then closes. Set the answer before each request; a
// thread per input, with a poll to notice its end, costs more than the
// transfer itself. Never destroyed (its thread runs until the process ends).
class AnswerServer {
public:
  AnswerServer() : m_listener(loopback_listener(m_port)) { std::thread([this] { run(); }).detach(); }
  AnswerServer(const AnswerServer&) = delete;
  AnswerServer& operator=(const AnswerServer&) = delete;

  uint16_t port() const { return m_port; }
  // `answer` for every connection from now on, or, with `times` above 0, for
  // that many and `then` for the ones after them.
  void set_answer(std::string answer, int times = 0, std::string then = {}) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
    m_left = times > 0 ? times : -1;
    m_then = std::move(then);
  }

private:
  void run() {
    for (;;) {
      const int fd = ::accept(m_listener, nullptr, nullptr);
      if (fd < 0) continue;
      read_head(fd);
      std::string answer;
      {
        std::lock_guard lock(m_mutex);
        if (m_left == 0) {
          answer = m_then;
        } else {
          answer = m_answer;
          if (m_left > 0) --m_left;
        }
      }
      send_all(fd, answer);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }

  uint16_t m_port = 0;
  const int m_listener;
  std::mutex m_mutex;
  std::string m_answer; // guarded by m_mutex
  int m_left = -1;      // connections still given m_answer, -1 for all; guarded
  std::string m_then;   // guarded by m_mutex
};

} // namespace fuzz
