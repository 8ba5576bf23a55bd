#include "kernel/netasio/CVmPocoUdpHandler.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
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

// The socket's send and receive buffer size: the setting, read when a socket
// is made; a value outside 4096..67108864 keeps the default. The system caps
// it at its own maximum.
int socket_buffer_size() {
  const long long v = VM::setting_int("udp_socket_buffer", CVmPocoUdpHandler::kSocketBufferSize);
  return v >= 4096 && v <= 67108864 ? static_cast<int>(v) : CVmPocoUdpHandler::kSocketBufferSize;
}

int budget(const char* name, int fallback) {
  const long long v = VM::setting_int(name, fallback);
  return v >= 1 && v <= 65536 ? static_cast<int>(v) : fallback;
}
} // namespace

CVmPocoUdpHandler::CVmPocoUdpHandler()
    : m_read_budget(budget("udp_read_budget", kReadBudget)),
      m_write_budget(budget("udp_write_budget", kWriteBudget)),
      m_batch(static_cast<size_t>(kBatch) * kBatchSlot) {}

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

int CVmPocoUdpHandler::send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records) {
  bool wake = false;
  {
    std::lock_guard lock(m_queue_mutex);
    const bool was_empty = m_queue.empty();
    for (auto& record : records) {
      if (record) m_queue.push_back(std::move(record));
    }
    // With nothing queued before them the batch is written here, on the
    // sender's thread, as far as the socket takes it at once: handing it to
    // the reactor cost a wake of its thread (and the wait for it) on every
    // batch. What the socket does not take waits for writability as before.
    if (was_empty && m_socket) write_queued(write_budget(), true);
    m_has_queued = !m_queue.empty();
    wake = was_empty && m_has_queued;
  }
  records.clear();
  if (wake) CVmSocketReactor::with_existing([](CVmSocketReactor& r) { r.wake(); });
  return 0;
}

size_t CVmPocoUdpHandler::queued() const {
  std::lock_guard lock(m_queue_mutex);
  return m_queue.size();
}

int CVmPocoUdpHandler::create_socket() {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    VM::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int size = socket_buffer_size();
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
      reactor->add_event_handler(
          fd, reactor_event::writable, [this] { on_writable(); },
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
  // The datagrams of one notification are taken a batch per system call;
  // each is then routed from the receiving record as if read alone.
  std::array<mmsghdr, kBatch> messages{};
  std::array<iovec, kBatch> parts{};
  std::array<sockaddr_in, kBatch> sources{};
  for (int left = read_budget(); left > 0;) {
    const int want = std::min(left, kBatch);
    for (int i = 0; i < want; ++i) {
      parts[i] = {m_batch.data() + static_cast<size_t>(i) * kBatchSlot, kBatchSlot};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &sources[i];
      messages[i].msg_hdr.msg_namelen = sizeof sources[i];
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_TRUNC reports a datagram's real size, so one larger than the body
    // is dropped rather than routed cut short.
    const int got = ::recvmmsg(m_socket.get(), messages.data(), static_cast<unsigned>(want),
                               MSG_TRUNC, nullptr);
    if (got <= 0) {
      record.reset();
      return;
    }
    left -= got;
    for (int i = 0; i < got; ++i) {
      CVmSocketReactor::restart_socket_activity();
      const size_t received = messages[i].msg_len;
      std::vector<uint8_t>& body = record.body();
      if (received <= body.size() && (messages[i].msg_hdr.msg_flags & MSG_TRUNC) == 0) {
        std::memcpy(body.data(), m_batch.data() + static_cast<size_t>(i) * kBatchSlot, received);
        record.m_length = static_cast<uint32_t>(received);
        record.set_address(sources[i]);
        on_received(&record);
      }
      record.reset();
      if (received == 0) {
        return;
      }
      CVmSocketReactor::traffic().udp_received += received;
    }
    if (got < want) {
      return; // the socket is drained
    }
  }
}

void CVmPocoUdpHandler::on_writable() {
  std::lock_guard lock(m_queue_mutex);
  write_queued(write_budget(), false);
  m_has_queued = !m_queue.empty();
}

void CVmPocoUdpHandler::write_queued(int budget, bool before_writable) {
  // Up to a batch of queued records per system call; a record the system
  // refuses is dropped, as a refused single send was, except a write tried
  // before the reactor saw the socket writable: a full socket buffer there
  // leaves the rest queued for the writable notification.
  std::array<mmsghdr, kBatch> messages{};
  std::array<iovec, kBatch> parts{};
  std::array<sockaddr_in, kBatch> destinations{};
  for (int left = budget; left > 0 && !m_queue.empty();) {
    const int count = std::min({left, kBatch, static_cast<int>(m_queue.size())});
    if (!m_socket) {
      m_queue.erase(m_queue.begin(), m_queue.begin() + count);
      left -= count;
      continue;
    }
    for (int i = 0; i < count; ++i) {
      CVmUdpData& record = *m_queue[static_cast<size_t>(i)];
      destinations[i] = record.address();
      parts[i] = {record.m_data.data(), record.m_data.size()};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &destinations[i];
      messages[i].msg_hdr.msg_namelen = sizeof destinations[i];
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int sent =
        ::sendmmsg(m_socket.get(), messages.data(), static_cast<unsigned>(count), MSG_NOSIGNAL);
    if (sent <= 0 && before_writable && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    const int done = sent > 0 ? sent : 1;
    for (int i = 0; i < done; ++i) {
      const uint32_t length = sent > 0 ? messages[i].msg_len : 0;
      m_queue.front()->m_length = length;
      if (length != 0) {
        CVmSocketReactor::traffic().udp_sent += length;
        CVmSocketReactor::restart_socket_activity();
      }
      m_queue.pop_front();
    }
    left -= done;
  }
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
