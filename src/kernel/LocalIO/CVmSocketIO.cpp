#include "kernel/LocalIO/CVmSocketIO.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmWrapConnection.h"
#include "kernel/common/VmClock.h"
#include "kernel/common/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kDumpLocalIO = 14;

std::mutex g_mutex;
// Deliberately not a static object: the pool thread may still run it while
// the process exits.
CVmSocketIO* g_instance = nullptr; // guarded by g_mutex

template <class... Args> void dump(const char* format, const Args&... args) {
  if (dump_enabled(kDumpLocalIO)) dump_write(kDumpLocalIO, VM::format(format, args...));
}

// Readiness with a zero timeout: 1 ready, 0 not ready, -1 error mark.
int poll_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, 0);
  if (n < 0) return errno == EINTR ? 0 : -1;
  if (n == 0) return 0;
  if (p.revents & (events)) return 1;
  if (p.revents & (POLLERR | POLLNVAL)) return -1;
  if (p.revents & POLLHUP) return 1; // a read then sees the close
  return 0;
}
} // namespace

CVmSocketIO* CVmSocketIO::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmSocketIO();
  if (g_instance->open() != 0) {
    delete g_instance;
    g_instance = nullptr;
  }
  return g_instance;
}

CVmSocketIO* CVmSocketIO::get_instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_instance;
}

void CVmSocketIO::close_all() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}

CVmSocketIO::~CVmSocketIO() { close_connections(); }

void CVmSocketIO::close_connections() {
  for (auto& [sock, connection] : m_connections) {
    connection.reset();
    socket_close(sock);
  }
  m_connections.clear();
  m_send_buf.clear();
  m_last_input_ms.clear();
  m_listen.reset();
}

int32_t CVmSocketIO::open(uint16_t first_port) {
  m_listen.reset();
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (!fd) return -1;
  if (socket_set_nonblocking(fd.get()) != 0) return -1;

  uint32_t port = first_port;
  if (port == 0) {
    std::srand(static_cast<unsigned>(now_ms()));
    port = kFirstPort + static_cast<uint32_t>(std::rand()) % kPortSpan;
  }
  for (;; ++port) {
    if (port > 65535) return -1;
    // Loopback only: the socket controls this device's kernel.
    const sockaddr_in addr =
        make_sockaddr(htonl(INADDR_LOOPBACK), htons(static_cast<uint16_t>(port)));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) break;
    if (!socket_error_address_in_use(errno)) return -1;
  }
  if (::listen(fd.get(), kBacklog) != 0) return -1;
  m_port = static_cast<uint16_t>(port);
  m_listen = std::move(fd);
  global_info().set_ui_socket_port(m_port);
  dump("init socket ready|port=%1%|", m_port);
  return 0;
}

CVmBaseConnection* CVmSocketIO::connection(int32_t sock) const {
  auto it = m_connections.find(sock);
  return it == m_connections.end() ? nullptr : it->second.get();
}

void CVmSocketIO::accept_connections() {
  if (!m_listen) return;
  // Draining the queue each pass keeps a flood from sitting in the backlog,
  // where it would hold up the next legitimate connection.
  for (int i = 0; i < kAcceptsPerPass; ++i) {
    const int sock = ::accept4(m_listen.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock < 0) return;
    if (m_connections.size() >= kMaxConnections) {
      dump("connection refused: %1% connections|", m_connections.size());
      socket_close(sock);
      continue;
    }
    dump("recv_connection|");
    m_connections[sock] = std::make_unique<CVmWrapConnection>(sock);
    m_send_buf[sock] = std::string();
    m_last_input_ms[sock] = now_ms();
  }
}

size_t CVmSocketIO::buffered_bytes() const {
  size_t total = 0;
  for (const auto& [sock, connection] : m_connections) {
    if (m_marked.count(sock) != 0) continue; // closed at the end of this pass
    total += connection->input().size() + connection->output().size();
    if (auto it = m_send_buf.find(sock); it != m_send_buf.end()) total += it->second.size();
  }
  return total;
}

int32_t CVmSocketIO::run() {
  accept_connections();

  std::set<int32_t>& marked = m_marked;
  marked.clear();
  const int64_t now = now_ms();
  for (auto& [sock, connection] : m_connections) {
    if (send_data(sock, connection.get()) != 0 || recv_data(sock, connection.get()) != 0) {
      marked.insert(sock);
      continue;
    }
    if (connection->process() != 0) marked.insert(sock);
    if (!connection->input().empty() && now - m_last_input_ms[sock] > kStalledFrameMs) {
      dump("connection closed: frame stalled|sock=%1%|held=%2%|", sock, connection->input().size());
      marked.insert(sock);
    }
    if (auto* wrap = dynamic_cast<CVmWrapConnection*>(connection.get());
        wrap != nullptr && wrap->has_successor()) {
      connection = wrap->take_successor(); // the wrap is destroyed, the socket stays
    }
    if (send_data(sock, connection.get()) != 0) marked.insert(sock);
  }
  for (int32_t sock : marked)
    remove_connection(sock);
  marked.clear();
  return 0;
}

int32_t CVmSocketIO::replace_connection(CVmBaseConnection* old,
                                        std::unique_ptr<CVmBaseConnection> next) {
  if (old == nullptr) return -1;
  for (auto& [sock, connection] : m_connections) {
    if (connection.get() == old) {
      connection = std::move(next);
      return 0;
    }
  }
  return -1;
}

void CVmSocketIO::remove_connection(int32_t sock) {
  auto it = m_connections.find(sock);
  if (it == m_connections.end()) return;
  m_connections.erase(it);
  m_send_buf.erase(sock);
  m_last_input_ms.erase(sock);
  socket_close(sock);
}

int32_t CVmSocketIO::send_data(int32_t sock, CVmBaseConnection* connection) {
  if (connection == nullptr) return -1;
  const int ready = poll_ready(sock, POLLOUT);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  std::string& pending = m_send_buf[sock];
  connection->take_output(pending);
  if (pending.empty()) return 0;
  const ssize_t sent = ::send(sock, pending.data(), pending.size(), MSG_NOSIGNAL);
  if (sent < 0) return socket_error_would_block(errno) || errno == EINTR ? 0 : -1;
  dump("send_data : %1%|", sent);
  pending.erase(0, static_cast<size_t>(sent));
  return 0;
}

int32_t CVmSocketIO::recv_data(int32_t sock, CVmBaseConnection* connection) {
  if (connection == nullptr) return -1;
  const int ready = poll_ready(sock, POLLIN);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  char buffer[kReceiveChunk];
  const ssize_t n = ::recv(sock, buffer, sizeof(buffer), 0);
  if (n > 0) {
    if (buffered_bytes() + static_cast<size_t>(n) > kMaxBufferedBytes) {
      dump("connection closed: %1% bytes buffered across connections|sock=%2%|", buffered_bytes(),
           sock);
      return -1;
    }
    m_last_input_ms[sock] = now_ms();
    connection->append_input(buffer, static_cast<size_t>(n));
    dump("recv_data : %1%|", n);
    return 0;
  }
  if (n == 0) return -1;
  return socket_error_would_block(errno) || errno == EINTR ? 0 : -1;
}
