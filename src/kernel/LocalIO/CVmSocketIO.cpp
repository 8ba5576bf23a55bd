/*
 * Serves loopback clients from a polling loop: run() accepts, then lets every connection send,
 * receive, process and send again, and closes the marked ones at the end. A socket starts as a
 * wrap connection, and after its hello the map entry is given the successor while the descriptor
 * stays the same. The maps beside m_connections share its socket keys, so entries are added on
 * accept and erased together on removal. m_marked carries close decisions through a pass, and
 * making room or counting buffered bytes leaves marked sockets out. The mutex guards the singleton
 * pointer, not the work done in run().
 */
#include "kernel/LocalIO/CVmSocketIO.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/CVmWrapConnection.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kSocketIoDumpLocalIO = 14;

std::mutex g_mutex;
// Deliberately not a static object: the pool thread may still run it while
// the process exits.
CVmSocketIO* g_instance = nullptr; // guarded by g_mutex

template <class... Args> void socket_io_dump(const char* format, const Args&... args) {
  if (dump_enabled(kSocketIoDumpLocalIO))
    dump_write(kSocketIoDumpLocalIO, VM::format(format, args...));
}

// Readiness with a zero timeout: 1 ready, 0 not ready, -1 error mark.
int poll_ready(int fd, short events) {
  // The requested event is tested before the error and hang-up bits, so data that arrived ahead of
  // a close is still read: POLLIN with POLLHUP gives 1.
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, 0);
  if (n < 0) return errno == EINTR ? 0 : -1;
  if (n == 0) return 0;
  if (p.revents & (events)) return 1;
  if (p.revents & (POLLERR | POLLNVAL)) return -1;
  if (p.revents & POLLHUP) return 1; // a read then sees the close
  return 0;
}

// Whether the other end of the loopback connection `sock` is a socket of
// this process: one of our descriptors is bound to the peer's address and
// connected to this socket's own address.
bool socket_peer_in_this_process(int sock) {
  // A loopback connection has two ends with mirrored addresses. If this socket is 50000 talking to
  // 41000, the wanted descriptor is bound to 41000 and connected to 50000. A failing lookup
  // returns false, which leaves the connection open to being closed for room.
  sockaddr_in peer{};
  sockaddr_in self{};
  socklen_t length = sizeof peer;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      peer.sin_family != AF_INET)
    return false;
  length = sizeof self;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&self), &length) != 0) return false;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  bool own = false;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, the socket being asked about, and the descriptor
    // that opendir() itself holds.
    if (end == entry->d_name || *end != '\0' || fd == sock || fd == ::dirfd(dir)) continue;
    sockaddr_in local{};
    // getsockname() and getpeername() overwrite the length, so it is set again before each call.
    length = sizeof local;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET || local.sin_port != peer.sin_port ||
        local.sin_addr.s_addr != peer.sin_addr.s_addr)
      continue;
    sockaddr_in remote{};
    length = sizeof remote;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&remote), &length) == 0 &&
        remote.sin_port == self.sin_port && remote.sin_addr.s_addr == self.sin_addr.s_addr) {
      own = true;
      break;
    }
  }
  ::closedir(dir);
  return own;
}
} // namespace

CVmSocketIO* CVmSocketIO::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmSocketIO();
  // Runs on an existing server too: the listen socket moves to a new port while connections
  // accepted earlier stay. If it fails, deleting the server closes those as well.
  if (g_instance->open() != 0) {
    delete g_instance;
    g_instance = nullptr;
  }
  return g_instance;
}

CVmSocketIO* CVmSocketIO::get_instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The lock is gone once the pointer is returned, so a caller must not keep using it across
  // close_all() or an instance() call that fails.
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
    // The connection object goes first, while its descriptor is still open; after the close the
    // system may give the same number to something else.
    connection.reset();
    socket_close(sock);
  }
  m_connections.clear();
  m_send_buf.clear();
  m_last_input_ms.clear();
  m_accepted.clear();
  m_listen.reset();
}

int32_t CVmSocketIO::open(uint16_t first_port) {
  // The old listener is dropped before anything can fail, so after -1 the server is not listening.
  m_listen.reset();
  VM::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (!fd) return -1;
  if (socket_set_nonblocking(fd.get()) != 0) return -1;

  uint32_t port = first_port;
  if (port == 0) {
    std::srand(static_cast<unsigned>(now_ms()));
    // Yields 50000 to 59999. The search upward may leave that range and gives up past 65535; port
    // is 32 bits wide so that 65536 can be seen instead of wrapping to 0.
    port = kFirstPort + static_cast<uint32_t>(std::rand()) % kPortSpan;
  }
  for (;; ++port) {
    if (port > 65535) return -1;
    // Loopback only: the socket controls this device's kernel.
    const sockaddr_in addr =
        make_sockaddr(htonl(INADDR_LOOPBACK), htons(static_cast<uint16_t>(port)));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) break;
    // Only a taken port is worth another try; a different error would recur on every port.
    if (!socket_error_address_in_use(errno)) return -1;
  }
  if (::listen(fd.get(), kBacklog) != 0) return -1;
  m_port = static_cast<uint16_t>(port);
  m_listen = std::move(fd);
  global_info().set_ui_socket_port(m_port);
  socket_io_dump("init socket ready|port=%1%|", m_port);
  return 0;
}

CVmBaseConnection* CVmSocketIO::connection(int32_t sock) const {
  auto it = m_connections.find(sock);
  return it == m_connections.end() ? nullptr : it->second.get();
}

void CVmSocketIO::accept_connections() {
  if (!m_listen) return;
  // A refused accept costs the system a whole socket made and thrown away;
  // asking first is far cheaper on the many passes with nobody waiting.
  if (!socket_readable_now(m_listen.get())) return;
  size_t waiting = waiting_count();
  for (int i = 0; i < kAcceptsPerPass; ++i) {
    const int sock = ::accept4(m_listen.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock < 0) return;
    // Past the cap the connection quiet longest makes room: connections that
    // never speak would otherwise hold every place until they time out,
    // long after a client that connects now has given up waiting for its
    // answer. The application's own connection is never the one closed.
    if (waiting >= kMaxWaitingConnections && !drop_quietest_waiting()) {
      socket_io_dump("connection refused: %1% connections without hello|", waiting);
      // Reached when the cap is met and every waiting connection belongs to this process. The
      // socket has no map entries yet, so closing it is all the cleanup needed.
      socket_close(sock);
      continue;
    }
    // Counted afresh because a drop may have freed a place: 64 waiting, one dropped, gives 63 + 1
    // = 64.
    waiting = waiting_count() + 1;
    socket_io_dump("recv_connection|");
    m_connections[sock] = std::make_unique<CVmWrapConnection>(sock);
    m_send_buf[sock] = std::string();
    // Acceptance counts as the first input, so a client that never sends is ranked by when it was
    // accepted.
    m_last_input_ms[sock] = now_ms();
    m_accepted[sock] = ++m_accept_count;
  }
}

bool CVmSocketIO::drop_quietest_waiting() {
  // (last bytes, order of acceptance, socket): quietest and oldest first.
  std::vector<std::tuple<int64_t, uint64_t, int32_t>> waiting;
  for (const auto& [sock, connection] : m_connections)
    if (connection->type() == ConnectionKind::kWrap)
      waiting.emplace_back(m_last_input_ms[sock], m_accepted[sock], sock);
  // Tuples compare left to right: the smallest last-input time wins, and among equal times the
  // earlier acceptance. Acceptance numbers are unique, so the socket number never decides.
  std::sort(waiting.begin(), waiting.end());
  for (const auto& [last, order, sock] : waiting) {
    if (peer_is_own(sock)) continue;
    socket_io_dump("connection closed: %1% connections without hello, this one quiet "
                   "longest|sock=%2%|idle_ms=%3%|",
                   waiting.size(), sock, now_ms() - last);
    remove_connection(sock);
    return true;
  }
  return false;
}

size_t CVmSocketIO::buffered_bytes() const {
  size_t total = 0;
  for (const auto& [sock, connection] : m_connections) {
    // Its memory is about to be released, so it should not cause another connection to be refused
    // bytes.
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
  for (auto& [sock, connection] : m_connections) {
    // Sending first frees reply bytes before new input is measured against the cap. A failed send
    // skips the receive.
    if (send_data(sock, connection.get()) != 0 || recv_data(sock, connection.get()) != 0) {
      marked.insert(sock);
      continue;
    }
    if (connection->process() != 0) marked.insert(sock);
    if (auto* wrap = dynamic_cast<CVmWrapConnection*>(connection.get());
        wrap != nullptr && wrap->has_successor()) {
      // Assigns to the mapped value, so the loop's iterator and the other maps stay valid. The
      // successor's first process() comes in the next pass.
      connection = wrap->take_successor(); // the wrap is destroyed, the socket stays
      // Must follow the swap, since the count goes by type() and a wrap is not counted as having
      // said hello.
      make_room_for_hello(sock);
    }
    // Also tried after process() failed, so that a last reply can leave before the close.
    if (send_data(sock, connection.get()) != 0) marked.insert(sock);
  }
  // Erasing inside the loop above would invalidate the entry being visited.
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
      // Destroys `old` at once, so it must not be called from inside a method of `old` that still
      // uses its members.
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
  m_accepted.erase(sock);
  // Descriptor numbers are reused; a verdict left behind would be applied to an unrelated later
  // connection.
  m_own_peer.erase(sock);
  socket_close(sock);
}

size_t CVmSocketIO::hello_count() const {
  size_t count = 0;
  for (const auto& [sock, connection] : m_connections)
    if (connection->type() != ConnectionKind::kWrap) ++count;
  return count;
}

void CVmSocketIO::make_room_for_hello(int32_t newcomer) {
  size_t hellos = 0;
  std::vector<std::pair<int64_t, int32_t>>
      others; // (last bytes, socket), quietest first once sorted
  for (const auto& [sock, connection] : m_connections) {
    if (connection->type() == ConnectionKind::kWrap || m_marked.count(sock) != 0) continue;
    ++hellos;
    if (sock != newcomer) others.emplace_back(m_last_input_ms[sock], sock);
  }
  // The newcomer is included: 64 earlier ones plus it make 65, and one is marked. Marked sockets
  // are not counted, so several hellos in one pass each displace a different connection.
  if (hellos <= kMaxHelloConnections) return;
  std::sort(others.begin(), others.end());
  for (const auto& [last, sock] : others) {
    if (peer_is_own(sock)) continue;
    socket_io_dump("connection closed: %1% connections with hello, this one quiet "
                   "longest|sock=%2%|idle_ms=%3%|",
                   hellos, sock, now_ms() - last);
    m_marked.insert(sock);
    return;
  }
  socket_io_dump(
      "connection closed: %1% connections with hello, all others this process's|sock=%2%|", hellos,
      newcomer);
  m_marked.insert(newcomer);
}

bool CVmSocketIO::peer_is_own(int32_t sock) {
  // An installed check bypasses the cache and is asked every time. The default answer is cached
  // because finding it walks all open descriptors.
  if (m_own_peer_check) return m_own_peer_check(sock);
  if (auto it = m_own_peer.find(sock); it != m_own_peer.end()) return it->second;
  const bool own = socket_peer_in_this_process(sock);
  m_own_peer[sock] = own;
  return own;
}

int32_t CVmSocketIO::send_data(int32_t sock, CVmBaseConnection* connection) {
  if (connection == nullptr) return -1;
  const int ready = poll_ready(sock, POLLOUT);
  if (ready < 0) return -1;
  // Output is not fetched while the peer is not reading; it stays in the connection, where
  // buffered_bytes() still counts it.
  if (ready == 0) return 0;
  std::string& pending = m_send_buf[sock];
  connection->take_output(pending);
  if (pending.empty()) return 0;
  const ssize_t sent = ::send(sock, pending.data(), pending.size(), MSG_NOSIGNAL);
  if (sent < 0) return socket_error_would_block(errno) || errno == EINTR ? 0 : -1;
  socket_io_dump("send_data : %1%|", sent);
  // send() may take part of the bytes; the rest keeps its place at the front for a later attempt.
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
    // The cap is 34603008 bytes, and reaching it exactly is allowed. The chunk just read is
    // discarded with the connection that would exceed it.
    if (buffered_bytes() + static_cast<size_t>(n) > kMaxBufferedBytes) {
      socket_io_dump("connection closed: %1% bytes buffered across connections|sock=%2%|",
                     buffered_bytes(), sock);
      return -1;
    }
    m_last_input_ms[sock] = now_ms();
    connection->append_input(buffer, static_cast<size_t>(n));
    socket_io_dump("recv_data : %1%|", n);
    return 0;
  }
  // Zero bytes means the peer has shut down its sending side, and the connection is closed.
  if (n == 0) return -1;
  return socket_error_would_block(errno) || errno == EINTR ? 0 : -1;
}
