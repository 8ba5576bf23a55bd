#pragma once
// A loopback HTTP server for the client's tests, for the answers a real
// server would be awkward to make give: a redirect to itself, an error page,
// headers followed by silence. Each request head (GET or HEAD, no body) is
// handed to the test's function, which answers the raw bytes to send and
// whether to stall afterwards (send nothing more, unless the test trickles
// bytes, and keep the connection open until the client goes). Connections
// are kept alive, so libcurl may send several requests on one. Each
// connection has a thread; the destructor shuts every socket down and joins
// them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VmpHttpRequestTestServer {
public:
  struct Answer {
    std::string bytes;
    bool stall = false;
  };
  // Gets the request target ("/path?query"); runs on a connection's thread.
  using Handler = std::function<Answer(const std::string& target)>;

  explicit VmpHttpRequestTestServer(Handler handler) : m_handler(std::move(handler)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
      return;
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
  }

  ~VmpHttpRequestTestServer() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
      for (int fd : m_clients) ::shutdown(fd, SHUT_RDWR);
    }
    if (m_listen >= 0) ::shutdown(m_listen, SHUT_RDWR);
    if (m_acceptor.joinable()) m_acceptor.join();
    for (auto& t : m_threads) t.join();
    if (m_listen >= 0) ::close(m_listen);
  }

  VmpHttpRequestTestServer(const VmpHttpRequestTestServer&) = delete;
  VmpHttpRequestTestServer& operator=(const VmpHttpRequestTestServer&) = delete;

  bool listening() const { return m_port != 0; }
  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + target;
  }
  // Request heads answered so far.
  int requests() const { return m_requests.load(); }
  // Waits until a stalled answer has been sent (a guard of `seconds` against hangs).
  bool waitStalled(int seconds = 30) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_stalled > 0; });
  }

  // Sends `bytes` on every connection that is stalled now (a body dripped
  // out by the test).
  void trickle(const std::string& bytes) {
    std::lock_guard lock(m_mutex);
    for (int fd : m_stalledFds)
      sendAll(fd, bytes);
  }

private:
  void acceptLoop() {
    for (;;) {
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(m_mutex);
      if (m_stopping) {
        ::close(fd);
        return;
      }
      m_clients.push_back(fd);
      m_threads.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string in;
    char buffer[4096];
    for (;;) {
      const size_t end = in.find("\r\n\r\n");
      if (end == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, static_cast<size_t>(n));
        continue;
      }
      const std::string head = in.substr(0, end);
      in.erase(0, end + 4);
      const size_t first = head.find(' ');
      const size_t second = head.find(' ', first + 1);
      const std::string target = first == std::string::npos ? "" : head.substr(first + 1, second - first - 1);
      ++m_requests;
      const Answer answer = m_handler(target);
      if (!sendAll(fd, answer.bytes)) break;
      if (answer.stall) {
        {
          std::lock_guard lock(m_mutex);
          ++m_stalled;
          m_stalledFds.push_back(fd);
        }
        m_changed.notify_all();
        // Nothing more: wait for the client to close (or the server to stop).
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        break;
      }
    }
    std::lock_guard lock(m_mutex);
    std::erase(m_clients, fd);
    std::erase(m_stalledFds, fd);
    ::close(fd);
  }

  static bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  const Handler m_handler;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::thread m_acceptor;
  std::atomic<int> m_requests{0};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopping = false;        // guarded by m_mutex
  std::vector<int> m_clients;     // guarded by m_mutex
  std::vector<std::thread> m_threads; // guarded by m_mutex (joined after the acceptor)
  int m_stalled = 0;              // guarded by m_mutex
  std::vector<int> m_stalledFds;      // guarded by m_mutex
};
