#pragma once
// Runs a web server (listener + server) on a thread pool's passes in a
// background thread, on the real clock. Tests talk to it over loopback with
// real clients (curl, ffprobe, raw sockets), so the server's time must be the
// clients' time: on a clock that moved forward with each pass, a loaded
// machine let the request-head time-out close a connection before curl had
// sent its request.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "kernel/CVmThreadPool.h"
#include "kernel/LocalIO/CVmWebServerIO.h"
#include "kernel/LocalIO/CVmWebServers.h"

namespace vmweb {

// A port that was free a moment ago (the system's choice for port 0).
inline uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

class WebServerLoop {
public:
  explicit WebServerLoop(uint16_t base_port)
      : m_io(std::make_unique<CVmWebServerIO>(m_servers, &m_pool, base_port)) {
    m_pool.add_resource(m_io.get(), CVmThreadPool::kAlsoPriority);
    m_pool.add_resource(&m_servers, CVmThreadPool::kAlsoPriority);
    m_thread = std::thread([this] {
      while (!m_stop.load()) {
        m_pool.run_pass();
        std::this_thread::yield();
      }
    });
  }
  ~WebServerLoop() {
    m_stop.store(true);
    m_thread.join();
    m_pool.remove_resource(m_io.get());
    m_pool.remove_resource(&m_servers);
    m_io.reset();
  }
  uint16_t port() const { return m_io->port(); }

private:
  CVmThreadPool m_pool;
  CVmWebServers m_servers;
  std::unique_ptr<CVmWebServerIO> m_io;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

} // namespace vmweb
