#include "kernel/netasio/CVmPocoUdpHandler.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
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
      m_write_budget(budget("udp_write_budget", kWriteBudget)) {}

CVmPocoUdpHandler::~CVmPocoUdpHandler() { close(); }

int CVmPocoUdpHandler::post_receive(CVmUdpData&) { return 0; }

int CVmPocoUdpHandler::send(std::unique_ptr<CVmUdpData> record) {
  if (!record) return 0;
  std::lock_guard lock(m_queue_mutex);
  m_queue.push_back(std::move(record));
  return 0;
}

int CVmPocoUdpHandler::send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records) {
  {
    std::lock_guard lock(m_queue_mutex);
    for (auto& record : records) {
      if (record) m_queue.push_back(std::move(record));
    }
  }
  records.clear();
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
      m_batch.assign(kBatch * kBatchSlot, 0);
      CVmSocketReactor* reactor = CVmSocketReactor::instance();
      const int fd = m_socket.get();
      reactor->add_event_handler(fd, reactor_event::readable, [this] { on_readable(); });
      reactor->add_event_handler(fd, reactor_event::writable, [this] { on_writable(); });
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
  // The datagrams of one notification (at most the read budget) are taken a
  // batch per system call; each is then routed as if read alone.
  std::array<mmsghdr, kBatch> messages{};
  std::array<iovec, kBatch> parts{};
  std::array<sockaddr_in, kBatch> sources{};
  // The observers hand on what the notification brought in one step,
  // whichever way the loop is left: a hand-over per system call woke the
  // transport's thread once a call when a burst took several.
  struct end_of_read {
    CVmUdpHandler& handler;
    bool read_any = false;
    ~end_of_read() {
      if (read_any) handler.batch_done();
    }
  } ending{*this};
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
      return;
    }
    ending.read_any = true;
    // Every read restarts the activity stopwatch (once a batch: its
    // resolution is the millisecond) and counts its bytes as received,
    // routed or not.
    CVmSocketReactor::restart_socket_activity();
    uint64_t bytes_read = 0;
    for (int i = 0; i < got; ++i) {
      bytes_read += messages[i].msg_len;
    }
    CVmSocketReactor::traffic().udp_received += bytes_read;
    // An empty datagram ends the notification, as an empty read does; the
    // datagrams this call read beside it are still routed, not lost.
    bool empty_read = false;
    for (int i = 0; i < got; ++i) {
      const size_t received = messages[i].msg_len;
      --left;
      if (received == 0) {
        empty_read = true;
        continue;
      }
      if ((messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0 || received > kBatchSlot) {
        continue; // too long for the body: dropped
      }
      on_received(m_batch.data() + static_cast<size_t>(i) * kBatchSlot, received, sources[i],
                  *m_receiving);
    }
    if (empty_read || got < want) {
      return; // the socket is drained
    }
  }
}

void CVmPocoUdpHandler::on_writable() {
  std::lock_guard lock(m_queue_mutex);
  write_queued(write_budget());
}

void CVmPocoUdpHandler::write_queued(int budget) {
  // Up to a batch of messages per system call; a message is one queued
  // record, or a run of records of one size (the last may be shorter) to one
  // peer sent with segmentation offload. A record the system refuses is
  // dropped, as a refused single send was. A run the system refuses is sent
  // again record by record.
  std::array<mmsghdr, kBatch> messages{};
  std::array<int, kBatch> counts{};
  std::array<sockaddr_in, kBatch> destinations{};
  alignas(cmsghdr) std::array<std::array<char, CMSG_SPACE(sizeof(uint16_t))>, kBatch> controls;
  std::vector<iovec>& parts = m_write_parts;
  bool runs = m_send_runs.load();
  for (int left = budget; left > 0 && !m_queue.empty();) {
    if (!m_socket) {
      const int count = std::min(left, static_cast<int>(m_queue.size()));
      m_queue.erase(m_queue.begin(), m_queue.begin() + count);
      left -= count;
      continue;
    }
    // Messages from the front of the queue, at most `left` records in all.
    parts.clear();
    int message_count = 0;
    int taken = 0;
    const int available = std::min(left, static_cast<int>(m_queue.size()));
    while (message_count < kBatch && taken < available) {
      const CVmUdpData& first = *m_queue[static_cast<size_t>(taken)];
      const size_t size = first.m_data.size();
      int count = 1;
      size_t bytes = size;
      if (runs && size > 0) {
        while (taken + count < available && count < kMaxSegments) {
          const CVmUdpData& next = *m_queue[static_cast<size_t>(taken + count)];
          const size_t next_size = next.m_data.size();
          if (next_size == 0 || next_size > size || bytes + next_size > kMaxRunBytes ||
              next.address().sin_addr.s_addr != first.address().sin_addr.s_addr ||
              next.address().sin_port != first.address().sin_port) {
            break;
          }
          bytes += next_size;
          ++count;
          if (next_size < size) break; // a shorter one ends the run
        }
      }
      mmsghdr& message = messages[static_cast<size_t>(message_count)];
      message = {};
      destinations[static_cast<size_t>(message_count)] = first.address();
      message.msg_hdr.msg_name = &destinations[static_cast<size_t>(message_count)];
      message.msg_hdr.msg_namelen = sizeof(sockaddr_in);
      message.msg_hdr.msg_iovlen = static_cast<size_t>(count);
      for (int k = 0; k < count; ++k) {
        CVmUdpData& record = *m_queue[static_cast<size_t>(taken + k)];
        parts.push_back({record.m_data.data(), record.m_data.size()});
      }
      if (count > 1) {
        auto& control = controls[static_cast<size_t>(message_count)];
        message.msg_hdr.msg_control = control.data();
        message.msg_hdr.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&message.msg_hdr);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        const auto segment = static_cast<uint16_t>(size);
        std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
      }
      counts[static_cast<size_t>(message_count)] = count;
      taken += count;
      ++message_count;
    }
    // The parts are laid out now that the vector no longer grows.
    size_t next_part = 0;
    for (int m = 0; m < message_count; ++m) {
      messages[static_cast<size_t>(m)].msg_hdr.msg_iov = parts.data() + next_part;
      next_part += static_cast<size_t>(counts[static_cast<size_t>(m)]);
    }
    const int sent = ::sendmmsg(m_socket.get(), messages.data(),
                                static_cast<unsigned>(message_count), MSG_NOSIGNAL);
    if (sent <= 0) {
      const int error = errno;
      if (counts[0] > 1) {
        // The run was refused: its records go one by one from here on, and
        // for good when the system cannot send runs at all.
        if (error == EIO || error == EINVAL || error == EOPNOTSUPP || error == ENOPROTOOPT)
          m_send_runs = false;
        runs = false;
        continue;
      }
      CVmUdpData::give_back(std::move(m_queue.front()));
      m_queue.pop_front();
      --left;
      continue;
    }
    uint64_t written = 0;
    for (int m = 0; m < sent; ++m) {
      for (int k = 0; k < counts[static_cast<size_t>(m)]; ++k) {
        written += m_queue.front()->m_data.size();
        CVmUdpData::give_back(std::move(m_queue.front()));
        m_queue.pop_front();
        --left;
      }
    }
    if (written != 0) {
      CVmSocketReactor::traffic().udp_sent += written;
      CVmSocketReactor::restart_socket_activity();
      CVmSocketReactor::restart_network_activity();
    }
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
