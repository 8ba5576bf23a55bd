#include "kernel/netasio/CVmPocoUdpHandler.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "kernel/common/VmFormat.h"
#include "kernel/common/VmSettings.h"
#include "kernel/netasio/CVmSocketReactor.h"
#include "kernel/netasio/CVmUdpData.h"
#include "plugin/Dump/VmLog.h"

namespace {
// Log id of a failed socket creation attempt.
constexpr int kLogCreateFailure = 527;

int budget(const char* name, int fallback) {
  const long long v = VM::setting_int(name, fallback);
  return v >= 1 && v <= 65536 ? static_cast<int>(v) : fallback;
}
} // namespace



CVmPocoUdpHandler::CVmPocoUdpHandler()
    : m_read_budget(budget("udp_read_budget", kReadBudget)), m_write_budget(budget("udp_write_budget", kWriteBudget)) {}

CVmPocoUdpHandler::~CVmPocoUdpHandler() { close(); }

int CVmPocoUdpHandler::post_receive(CVmUdpData&) { return 0; }

int CVmPocoUdpHandler::send(std::unique_ptr<CVmUdpData> record) {
  if (!record) return 0;
  bool was_empty = false;
  {
    std::lock_guard lock(m_queue_mutex);
    was_empty = m_queue.empty();
    m_queue.push_back(std::move(record));
    m_has_queued = true;
  }
  // The reactor waits for writability only while something is queued: a
  // wait that began on an empty queue looks again.
  if (was_empty) CVmSocketReactor::with_existing([](CVmSocketReactor& r) { r.wake(); });
  return 0;
}

size_t CVmPocoUdpHandler::queued() const {
  std::lock_guard lock(m_queue_mutex);
  return m_queue.size();
}

int CVmPocoUdpHandler::create_socket() {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    VM::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int size = kSocketBufferSize;
    const timeval send_timeout{kSendTimeoutSeconds, 0};
    if (fd && ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0 &&
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0 &&
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout) == 0) {
      m_socket = std::move(fd);
      return 0;
    }
    const int error = errno;
    if (log_enabled(kLogCreateFailure)) {
      log_write(kLogCreateFailure, VM::format("%1%|%2%|%3%", attempt, error, std::strerror(error)));
    }
  }
  return -1;
}

int CVmPocoUdpHandler::bind(sockaddr_in& address) {
  if (!m_socket) {
    return -1;
  }
  address.sin_family = AF_INET;
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    if (::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // Port 0 asks the system for one; the caller reads back what was bound.
      sockaddr_in bound{};
      socklen_t length = sizeof bound;
      if (::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        address.sin_port = bound.sin_port;
      }
      m_receiving = std::make_unique<CVmUdpData>(CVmUdpData::kMaxBody);
      CVmSocketReactor* reactor = CVmSocketReactor::instance();
      const int fd = m_socket.get();
      reactor->add_event_handler(fd, reactor_event::readable, [this] { on_readable(); });
      reactor->add_event_handler(fd, reactor_event::writable, [this] { on_writable(); },
                                 [this] { return m_has_queued.load(); });
      m_registered = true;
      return 0;
    }
    if (attempt + 1 < kBindAttempts) {
      // The next port up; the caller learns the final one from the record.
      address.sin_port = htons(static_cast<uint16_t>(ntohs(address.sin_port) + 1));
    }
  }
  return -1;
}

void CVmPocoUdpHandler::on_readable() {
  if (!m_socket || !m_receiving) {
    return;
  }
  CVmUdpData& record = *m_receiving;
  for (int k = 0, budget = read_budget(); k < budget; ++k) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    std::vector<uint8_t>& body = record.body();
    // MSG_TRUNC reports a datagram's real size, so one larger than the body
    // is dropped rather than routed cut short.
    const ssize_t received = ::recvfrom(m_socket.get(), body.data(), body.size(), MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&from), &from_length);
    if (received < 0) {
      record.reset();
      return;
    }
    CVmSocketReactor::restart_socket_activity();
    if (static_cast<size_t>(received) <= body.size()) {
      record.m_length = static_cast<uint32_t>(received);
      record.set_address(from);
      on_received(&record);
    }
    record.reset();
    if (received == 0) {
      return;
    }
    CVmSocketReactor::traffic().udp_received += static_cast<uint64_t>(received);
  }
}

void CVmPocoUdpHandler::on_writable() {
  std::lock_guard lock(m_queue_mutex);
  for (int written = 0, budget = write_budget(); written < budget && !m_queue.empty(); ++written) {
    std::unique_ptr<CVmUdpData> record = std::move(m_queue.front());
    m_queue.pop_front();
    if (!m_socket) {
      continue;
    }
    const sockaddr_in destination = record->address();
    const ssize_t sent =
        ::sendto(m_socket.get(), record->m_data.data(), record->m_data.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    record->m_length = sent > 0 ? static_cast<uint32_t>(sent) : 0;
    if (record->m_length != 0) {
      CVmSocketReactor::traffic().udp_sent += record->m_length;
      CVmSocketReactor::restart_socket_activity();
    }
  }
  m_has_queued = !m_queue.empty();
}

void CVmPocoUdpHandler::unregister() {
  if (!m_registered) {
    return;
  }
  const int fd = m_socket.get();
  CVmSocketReactor::with_existing([fd](CVmSocketReactor& reactor) {
    reactor.remove_event_handler(fd, reactor_event::readable);
    reactor.remove_event_handler(fd, reactor_event::writable);
  });
  m_registered = false;
}

int CVmPocoUdpHandler::close() {
  if (m_socket) {
    unregister();
    m_socket.reset();
  }
  return 0;
}

int CVmPocoUdpHandler::stop() { return close(); }
