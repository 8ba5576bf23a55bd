#include "kernel/netasio/CVmPocoTcpHandler.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "foundation/VmSettings.h"
#include "kernel/netasio/CVmSocketReactor.h"

namespace {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

bool make_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void set_buffers(int fd) {
  const int size = CVmPocoTcpHandler::kSocketBufferBytes;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

std::unique_ptr<CVmIoData> record_of(uint32_t operation, int32_t error) {
  auto record = std::make_unique<CVmIoData>();
  record->m_operation = operation;
  record->m_error = error;
  return record;
}

// The setting, read once per process; a value outside one read area to
// 64 MiB keeps the default (one read area).
size_t read_budget_setting() {
  static const size_t s_value = [] {
    const long long v = VM::setting_int("tcp_read_budget", CVmPocoTcpHandler::kReadBudgetBytes);
    return v >= static_cast<long long>(CVmTcpTransmit::kReadAreaBytes) && v <= (64LL << 20)
               ? static_cast<size_t>(v)
               : CVmPocoTcpHandler::kReadBudgetBytes;
  }();
  return s_value;
}

} // namespace

CVmPocoTcpHandler::CVmPocoTcpHandler(std::unique_ptr<IProtocol> protocol, Mode mode)
    : CVmTcpTransmit(std::move(protocol), mode), m_read_budget(read_budget_setting()) {}

CVmPocoTcpHandler::~CVmPocoTcpHandler() { close_socket(); }

std::shared_ptr<CVmPerHandlePkt> create_tcp_handler(std::unique_ptr<IProtocol> protocol,
                                                    CVmTcpTransmit::Mode mode) {
  std::shared_ptr<CVmPocoTcpHandler> handler(new CVmPocoTcpHandler(std::move(protocol), mode));
  handler->m_self = handler;
  return handler;
}

int32_t CVmPocoTcpHandler::connect(const sockaddr_in& address) {
  if (m_socket) return -1; // one connect per object
  {
    std::lock_guard lock(m_mutex);
    m_remote_address = address.sin_addr.s_addr;
  }
  VM::UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  if (!socket || !make_non_blocking(socket.get())) return -1;
  set_buffers(socket.get());
  sockaddr_in to = address;
  to.sin_family = AF_INET;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    return -1;
  }
  m_socket = std::move(socket);
  register_observers();
  return 0;
}

void CVmPocoTcpHandler::register_observers() {
  const int fd = m_socket.get();
  std::weak_ptr<CVmPocoTcpHandler> weak = m_self;
  auto bind = [weak](void (CVmPocoTcpHandler::*member)()) {
    return [weak, member] {
      if (std::shared_ptr<CVmPocoTcpHandler> self = weak.lock()) ((*self).*member)();
    };
  };
  CVmSocketReactor* reactor = CVmSocketReactor::instance();
  m_registered = true;
  reactor->add_event_handler(fd, reactor_event::readable, bind(&CVmPocoTcpHandler::on_readable));
  reactor->add_event_handler(fd, reactor_event::writable, bind(&CVmPocoTcpHandler::on_writable));
  reactor->add_event_handler(fd, reactor_event::error, bind(&CVmPocoTcpHandler::on_error));
}

void CVmPocoTcpHandler::unregister() {
  if (!m_registered.exchange(false)) return;
  const int fd = m_socket.get();
  auto remove = [fd](CVmSocketReactor& reactor) {
    reactor.remove_event_handler(fd, reactor_event::readable);
    reactor.remove_event_handler(fd, reactor_event::writable);
    reactor.remove_event_handler(fd, reactor_event::error);
  };
  // From inside a callback (an event, or the last owner letting go there)
  // the running reactor is used directly; see CVmSocketReactor::dispatching.
  if (CVmSocketReactor* reactor = CVmSocketReactor::dispatching()) {
    remove(*reactor);
  } else {
    CVmSocketReactor::with_existing(remove);
  }
}

void CVmPocoTcpHandler::close_socket() {
  unregister();
  {
    // The socket is written only by flush_outgoing, on the reactor thread,
    // under this lock (the peer layer's write_bytes only appends to the
    // outgoing bytes under it): the socket goes while no write is under way,
    // and no write starts on a closed one.
    std::lock_guard lock(m_send_mutex);
    m_socket.reset();
  }
  m_connected = false;
}

void CVmPocoTcpHandler::report_failure(uint32_t operation) {
  if (!m_registered) return; // reported already; no more events
  unregister();
  on_io_complete(record_of(operation, -1));
}

void CVmPocoTcpHandler::on_readable() {
  // One read of the read area per notification by default; the setting
  // "tcp_read_budget" lets it read on until the socket would block or that
  // many bytes were taken.
  size_t taken = 0;
  while (taken < m_read_budget) {
    if (!m_socket || !m_registered) return;
    const ssize_t n = ::recv(m_socket.get(), m_read_area.data(), m_read_area.size(), 0);
    if (n > 0) {
      auto record = record_of(CVmIoData::kReceive, 0);
      record->m_length = static_cast<uint32_t>(n);
      record->m_data.assign(reinterpret_cast<const char*>(m_read_area.data()), static_cast<size_t>(n));
      m_read_area.fill(0);
      on_io_complete(std::move(record));
      CVmSocketReactor::traffic().tcp_received += static_cast<uint64_t>(n);
      CVmSocketReactor::restart_socket_activity();
      CVmSocketReactor::restart_network_activity();
      // Input the transmit refused (hostile or broken): stop reading and let
      // the remote see the end at once.
      if (status() == kFailed) {
        close_socket();
        return;
      }
      taken += static_cast<size_t>(n);
      // A short read emptied the socket: the next one would only block.
      if (static_cast<size_t>(n) < m_read_area.size()) return;
      continue;
    }
    if (n == 0) {
      report_failure(CVmIoData::kReceive); // the peer closed
      return;
    }
    // A hard error would keep the socket readable for ever: end it here.
    if (!would_block(errno)) report_failure(CVmIoData::kReceive);
    return;
  }
}

bool CVmPocoTcpHandler::flush_outgoing() {
  std::lock_guard lock(m_send_mutex);
  if (!m_socket || m_outgoing.empty()) return false;
  const ssize_t n = ::send(m_socket.get(), m_outgoing.data(), m_outgoing.size(), MSG_NOSIGNAL);
  if (n > 0) {
    m_outgoing.erase(0, static_cast<size_t>(n));
    CVmSocketReactor::traffic().tcp_sent += static_cast<uint64_t>(n);
    CVmSocketReactor::restart_socket_activity();
    return false;
  }
  return n < 0 && !would_block(errno);
}

void CVmPocoTcpHandler::on_writable() {
  if (!m_socket || !m_registered) return;
  if (!m_connected) {
    // A refused connect also reports writable; only a clean one completes.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      report_failure(CVmIoData::kConnect);
      return;
    }
    m_connected = true;
    on_io_complete(record_of(CVmIoData::kConnect, 0));
  }
  // Reported outside the send lock: the transmit's lock comes first elsewhere.
  if (flush_outgoing()) report_failure(CVmIoData::kSend);
}

void CVmPocoTcpHandler::on_error() { report_failure(CVmIoData::kSend); }

int32_t CVmPocoTcpHandler::write_bytes(const uint8_t* bytes, size_t n) {
  std::lock_guard lock(m_send_mutex);
  return CVmTcpTransmit::write_bytes(bytes, n);
}

size_t CVmPocoTcpHandler::outgoing_bytes() const {
  std::lock_guard lock(m_send_mutex);
  return m_outgoing.size();
}
