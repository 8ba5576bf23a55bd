/*
 * Accepts web clients on a nonblocking TCP socket and moves bytes between them and CVmWebServers,
 * which does the parsing and answering. Each run() pass serves the present clients first, sending
 * before receiving, and then admits new ones. Outgoing bytes go through a send thread that may
 * take only part of them. The client list, the server's connections and the send thread's queues
 * are all keyed by descriptor number, so each must forget a number before the system can hand it
 * out again.
 */
#include "kernel/LocalIO/CVmWebServerIO.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "kernel/CVmThreadPool.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmWebServers.h"
#include "kernel/common/VmNetworkActivity.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmSettings.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kWebServerIoDumpCategory = 27;

std::mutex g_web_server_io_mutex;
// Deliberately not a static object: the pool thread may still run it while
// the process exits.
CVmWebServerIO* g_web_server_io_instance = nullptr;

void dump(const std::string& text) {
  if (dump_enabled(kWebServerIoDumpCategory)) dump_write(kWebServerIoDumpCategory, text);
}
} // namespace

// Built on first use, under the lock, so two callers cannot both bind a port.
CVmWebServerIO* CVmWebServerIO::instance() {
  std::lock_guard<std::mutex> lock(g_web_server_io_mutex);
  if (g_web_server_io_instance == nullptr) {
    const long long base = VM::setting_int("web_server_base_port", kDefaultBasePort);
    // A setting outside 1 to 65535, such as 0 or 70000, falls back to the default instead of being
    // cut to 16 bits.
    const auto port = (base > 0 && base <= 65535) ? static_cast<uint16_t>(base) : kDefaultBasePort;
    g_web_server_io_instance =
        new CVmWebServerIO(*CVmWebServers::instance(), &CVmThreadPool::instance(), port);
  }
  return g_web_server_io_instance;
}

// A later instance() call builds a new object, but pointers obtained earlier are dangling after
// this.
void CVmWebServerIO::destroy_instance() {
  std::lock_guard<std::mutex> lock(g_web_server_io_mutex);
  delete g_web_server_io_instance;
  g_web_server_io_instance = nullptr;
}

// Failure to open or bind leaves a usable object without a listen socket: m_listen_sock is -1 and
// accept_client() returns at once.
CVmWebServerIO::CVmWebServerIO(CVmWebServers& servers, CVmThreadPool* pool, uint16_t base_port)
    : m_servers(servers), m_pool(pool) {
  m_servers.set_listener(this);
  if (create_socket() != 0) return;
  if (bind_port(base_port) != 0) return;
  // A failure is only logged; the socket stays as it is and accepts nothing.
  if (::listen(m_listen_sock, kListenBacklog) != 0)
    dump(VM::format("|listen of web server failed|err=%1%|", errno));
}

CVmWebServerIO::~CVmWebServerIO() {
  m_servers.set_listener(nullptr);
  close_socket(m_listen_sock);
  // The client sockets are closed too: left open, each descriptor leaked
  // for the life of the process, and a player connected at that moment
  // waited for an answer that no server would ever write.
  for (Client& client : m_clients) {
    // Done while the descriptor is still open, so the number cannot yet belong to another
    // connection.
    m_servers.remove_connection(client.sock);
    close_socket(client.sock);
  }
  m_clients.clear();
  // Last, because close_socket() still uses the send thread to discard each client's queue.
  m_send_thread.reset();
}

int CVmWebServerIO::create_socket() {
  close_socket(m_listen_sock);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  m_listen_sock = fd;
  // Needed by accept_client(): a client that vanishes between the readiness check and the accept
  // would otherwise block the pool thread.
  if (socket_set_nonblocking(fd) != 0) {
    close_socket(m_listen_sock);
    return -1;
  }
  // Lets the port be bound again after a restart while old connections linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Started only once a socket exists. run() uses the thread only for clients, and without a
  // listen socket there are none.
  m_send_thread = std::make_unique<CVmWebServerSendThread>();
  m_send_thread->start();
  dump("|init a web server listen socket|");
  return 0;
}

int CVmWebServerIO::bind_port(uint16_t base_port) {
  // Kept in 32 bits so that the step past 65535 ends the loop instead of wrapping to 0. From 65530
  // at most six ports are tried.
  uint32_t port = base_port;
  for (int attempt = 0; attempt < kPortSearchLimit && port <= 65535; ++attempt, ++port) {
    sockaddr_in address = make_sockaddr(htonl(INADDR_ANY), htons(static_cast<uint16_t>(port)));
    if (::bind(m_listen_sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      sockaddr_in bound{};
      // The port is read back because a base port of 0 lets the system choose one.
      socklen_t length = sizeof bound;
      ::getsockname(m_listen_sock, reinterpret_cast<sockaddr*>(&bound), &length);
      m_port = ntohs(bound.sin_port);
      // Stored here in network byte order, while m_port is in host order.
      global_info().set_web_server_port(bound.sin_port);
      if (log_enabled(855))
        log_write(855, VM::format("%1%|%2%|%3%", m_listen_sock, bound.sin_port, errno));
      dump(VM::format("|bind port of web server listen socket|port = %1%|", m_port));
      return 0;
    }
    // Saved at once, as logging and closing may change errno.
    const int error = errno;
    // These three errors concern this one port, so the next is tried; another error would recur
    // and ends the search.
    if (error != EADDRINUSE && error != EACCES && error != EADDRNOTAVAIL) {
      dump(VM::format("|bind port of web server listen fail|err=%1%|port=%2%|", error, port));
      close_socket(m_listen_sock);
      if (log_enabled(850)) log_write(850, VM::format("%1%|%2%", error, port));
      return -1;
    }
  }
  dump(VM::format("|no free port for the web server|from=%1%|", base_port));
  close_socket(m_listen_sock);
  if (log_enabled(850)) log_write(850, VM::format("%1%|%2%", EADDRINUSE, base_port));
  return -1;
}

int32_t CVmWebServerIO::run() {
  bool slow = false;
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    const int32_t sock = it->sock;
    bool drop = false;
    if (send_data(sock) == -1) {
      dump(VM::format("send_data error|socket=%1%|error=%2%|", sock, errno));
      drop = true;
    } else if (recv_data(sock) == -1) {
      dump(VM::format("recv_data error|socket=%1%|error=%2%|", sock, errno));
      drop = true;
    } else if (m_servers.close_pending(sock) && m_send_thread->queued(sock) == 0) {
      // Reached only when the server wants the connection closed and the send thread holds nothing
      // more for it, so bytes already queued there are not cut off.
      dump(VM::format("|close after answer|sock=%1%|", sock));
      ::shutdown(sock, SHUT_WR);
      drop = true;
    }
    if (drop) {
      // Erasing gives the next element, so the loop must not advance as well.
      it = drop_client(it);
    } else {
      ++it;
    }
  }
  if (m_clients.empty() && VM::network_activity_timer().elapsed() > kIdleSeconds) slow = true;
  // The pool is told only when the mode changes, not on each pass.
  if (m_pool != nullptr && m_pool->slow_mode() != slow) m_pool->set_slow_mode(slow);
  // After the loop, because admitting a client can erase others from the list. New clients are
  // first served on the next pass.
  accept_client();
  return 0;
}

int32_t CVmWebServerIO::send_data(int32_t sock) {
  std::string out;
  // A negative chunk size is made 0, since as size_t it would become a huge limit.
  m_servers.peek_output(sock, out, static_cast<size_t>(m_send_chunk > 0 ? m_send_chunk : 0));
  if (out.empty()) {
    // Nothing to hand over; a failed record still ends the connection now.
    return m_send_thread->failed(sock) ? -1 : 0;
  }
  const int32_t n = m_send_thread->push(sock, out);
  if (n > 0) {
    // Only what the send thread took leaves the server's buffer. If 3000 of 8000 bytes were taken,
    // the other 5000 are offered again next pass.
    m_servers.consume_output(sock, static_cast<size_t>(n));
    dump(VM::format("| CVmWebServerIO::send_data|sock=%1%|data_len=%2%|send_len=%3%|", sock,
                    out.size(), n));
  }
  return n;
}

int32_t CVmWebServerIO::recv_data(int32_t sock) {
  pollfd pfd{sock, POLLIN | POLLPRI, 0};
  // Zero timeout: a quiet client must not hold up the others.
  const int ready = ::poll(&pfd, 1, 0);
  // A hang-up is read as well, so that input still waiting is collected before recv reports the
  // end.
  if (ready > 0 && (pfd.revents & (POLLIN | POLLHUP)) != 0) {
    char buffer[kRecvBufferBytes];
    // Reads until nothing is left. This relies on accept4 having made the socket nonblocking;
    // otherwise the last recv would stall the pass.
    for (;;) {
      const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
      if (n > 0) {
        m_servers.append_input(sock, std::string_view(buffer, static_cast<size_t>(n)));
        dump(VM::format("|recv data from web client|sock=%1%|data=%2%|", sock,
                        std::string_view(buffer, static_cast<size_t>(n))));
        continue;
      }
      // Zero means the peer has ended its sending side; run() then drops the client.
      if (n == 0) {
        dump(VM::format("|recv len = 0 error|sock=%1%|error=%2%|", sock, errno));
        if (log_enabled(858)) log_write(858, VM::format("%1%|%2%", sock, errno));
        return -1;
      }
      // A signal interrupted the call, which says nothing about the connection.
      if (errno == EINTR) continue;
      if (!socket_error_would_block(errno)) {
        dump(VM::format("|recv|sock=%1%|error=%2%|", sock, errno));
        if (log_enabled(857)) log_write(857, VM::format("%1%|%2%", sock, errno));
        return -1;
      }
      break;
    }
  }
  if (ready > 0 && (pfd.revents & (POLLERR | POLLNVAL)) != 0) {
    dump(VM::format("|select error|sock=%1%|error=%2%|", sock, errno));
    return -1;
  }
  return 0;
}

void CVmWebServerIO::accept_client() {
  // Asked first: a refused accept costs the system a socket made and thrown away.
  if (m_listen_sock == -1 || !socket_readable_now(m_listen_sock)) return;
  // Bounded, so a burst of new connections cannot keep the present clients waiting; the rest stay
  // in the backlog.
  for (int i = 0; i < kAcceptsPerPass; ++i) {
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    const int sock = ::accept4(m_listen_sock, reinterpret_cast<sockaddr*>(&peer), &peer_length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock < 0) return;
    sockaddr_in own{};
    socklen_t own_length = sizeof own;
    const bool named = ::getsockname(sock, reinterpret_cast<sockaddr*>(&own), &own_length) == 0;
    admit(Client{sock, peer.sin_addr.s_addr, named && own.sin_addr.s_addr == peer.sin_addr.s_addr});
  }
}

// Decides whether a new connection stays. Remote clients are limited per address and in total,
// which leaves kReservedForLocal places they cannot take, and they never displace anyone. A local
// client is refused only when the list is full and nobody can be evicted for it.
void CVmWebServerIO::admit(Client client) {
  size_t from_address = 0;
  size_t remote = 0;
  for (const Client& c : m_clients) {
    if (c.local) continue;
    ++remote;
    if (c.address == client.address) ++from_address;
  }
  const char* refusal = nullptr;
  if (!client.local) {
    if (from_address >= kMaxClientsPerAddress) {
      refusal = "per address";
    } else if (remote >= kMaxClients - kReservedForLocal || m_clients.size() >= kMaxClients) {
      refusal = "remote share";
    }
  } else if (m_clients.size() >= kMaxClients) {
    // Oldest first: the list holds the newest at its front.
    auto victim = m_clients.end();
    // Walks from the back, the oldest end. base() points one element past the reverse iterator's
    // own, hence the std::prev.
    const auto pick = [&](bool local, bool idle_only) {
      for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it)
        if (it->local == local && (!idle_only || m_servers.is_idle(it->sock)))
          return std::prev(it.base());
      return m_clients.end();
    };
    // Order of sacrifice: the oldest idle remote client, then the oldest remote one even if busy,
    // then the oldest idle local one. A busy local client is never evicted.
    victim = pick(false, true);
    if (victim == m_clients.end()) victim = pick(false, false);
    if (victim == m_clients.end()) victim = pick(true, true);
    if (victim == m_clients.end()) {
      refusal = "full";
    } else {
      dump(VM::format("|web client evicted for a local one|sock=%1%|ip=%2%|", victim->sock,
                      ip_to_string(victim->address)));
      drop_client(victim);
    }
  }
  if (refusal != nullptr) {
    // The newcomer is in no list or queue yet, so a plain close is enough.
    dump(VM::format("|too many web clients|%1%|sock=%2%|ip=%3%|", refusal, client.sock,
                    ip_to_string(client.address)));
    ::close(client.sock);
    return;
  }

  int size = 0;
  socklen_t length = sizeof size;
  // One value for all clients: the last one admitted sets how much send_data() offers per pass. If
  // the query fails, the former value stays.
  if (::getsockopt(client.sock, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0) m_send_chunk = size;
  // An entry with this number is stale, since the system has just given the number out again. It
  // is forgotten without close_socket(), which would close the new connection.
  if (remove_client(client.sock)) m_servers.remove_connection(client.sock);
  m_clients.push_front(client);
  m_servers.add_connection(client.sock);
  dump(VM::format("|accept a web client connection|sock=%1%|buffer_size=%2%|", client.sock,
                  m_send_chunk));
}

std::list<CVmWebServerIO::Client>::iterator
CVmWebServerIO::drop_client(std::list<Client>::iterator it) {
  // The element is erased last because both earlier steps read its socket.
  m_servers.remove_connection(it->sock);
  close_socket(it->sock);
  return m_clients.erase(it);
}

size_t CVmWebServerIO::local_client_count() const {
  size_t n = 0;
  for (const Client& c : m_clients)
    if (c.local) ++n;
  return n;
}

// Closes a client by number and, unlike drop_client(), does not tell the server. An unknown number
// is ignored.
void CVmWebServerIO::remove_exist_socket(int32_t sock) {
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    if (it->sock == sock) {
      dump(VM::format("|remove_exist_socket |sock=%1%|", sock));
      // A copy, because erasing destroys the element that close_socket() would otherwise refer to.
      int32_t fd = it->sock;
      m_clients.erase(it);
      close_socket(fd);
      return;
    }
  }
}

// Forgets the entry but leaves the descriptor open; true if there was one.
bool CVmWebServerIO::remove_client(int32_t sock) {
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    if (it->sock == sock) {
      m_clients.erase(it);
      return true;
    }
  }
  return false;
}

// Sets the caller's variable to -1, so a second call on it does nothing.
void CVmWebServerIO::close_socket(int32_t& fd) {
  if (fd == -1) return;
  // Before the close: once the number is free, a new connection could get it and receive bytes
  // queued for the old one.
  if (m_send_thread) m_send_thread->remove(fd);
  ::close(fd);
  dump(VM::format("|close socket|sock=%1%|", fd));
  fd = -1;
}
