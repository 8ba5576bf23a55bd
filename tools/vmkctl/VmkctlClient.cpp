/*
 * Requests go out through frame() and write_all(); replies come back through receive(), which
 * fills m_input, and parse_replies(), which moves whole ones into m_replies for take_match() to
 * search. Both directions share m_failed: once it is set nothing more is sent or read, but replies
 * already kept can still be taken.
 */
#include "VmkctlClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "VM/VmCommands.h"
#include "VM/VmKernelFrame.h"
#include "common/SocketInterface/VmReplyFrames.h"

namespace vmkctl {

using PBSocketInterface::UI_MSG;
using PBSocketInterface::UI_MSG_RESP;

bool Client::connect(uint16_t port) {
  m_socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!m_socket) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(m_socket.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    m_socket.reset();
    return false;
  }
  return true;
}

int32_t Client::frame(UI_MSG& message, const std::string& extra, std::string& out) {
  message.set_serial_number(++m_serial);
  std::string bytes;
  // The partial form serializes a message even when a required field is unset. On failure the
  // bytes are emptied, so the frame is still built from a known state.
  if (!message.SerializePartialToString(&bytes)) bytes.clear();
  VM::append_frame(out, bytes, extra);
  return m_serial;
}

bool Client::write_all(const std::string& bytes) {
  if (!m_socket || m_failed) return false;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE,
    // which would by default end the process. A short send goes on from `sent`.
    const ssize_t n =
        ::send(m_socket.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_failed = true;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

int32_t Client::send(UI_MSG& message, const std::string& extra) {
  std::string out;
  // The number is used up even when the write then fails.
  const int32_t serial = frame(message, extra, out);
  return write_all(out) ? serial : -1;
}

int32_t Client::send_unanswered(UI_MSG& command, const std::string& extra, int timeout_ms,
                                bool& taken) {
  taken = false;
  std::string out;
  const int32_t serial = frame(command, extra, out);
  // One write: the kernel then reads both in one pass, and answers the query
  // before it goes on to whatever the command sets off.
  UI_MSG mark;
  mark.set_command(UI_GET_MAC);
  const int32_t mark_serial = frame(mark, {}, out);
  if (!write_all(out)) return -1;
  UI_MSG_RESP answer;
  // Only the query's answer is consumed here; a reply to the command itself stays in m_replies for
  // a later wait_reply().
  taken = wait_reply(mark_serial, UI_RESP_MAC, timeout_ms, answer);
  return serial;
}

bool Client::take_match(int32_t serial, int32_t reply_command, UI_MSG_RESP& out) {
  for (auto it = m_replies.begin(); it != m_replies.end(); ++it) {
    // A serial number, when present, decides alone: a MAC reply numbered 2 does not satisfy a wait
    // for 3, although its command fits.
    const bool match = it->has_serial_number()
                           ? it->serial_number() == serial
                           : (reply_command != 0 && it->command() == reply_command);
    if (match) {
      out = std::move(*it);
      m_replies.erase(it);
      return true;
    }
  }
  return false;
}

bool Client::wait_reply(int32_t serial, int32_t reply_command, int timeout_ms, UI_MSG_RESP& out) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  receive(0);
  for (;;) {
    // Searched before m_failed is tested, so a reply that arrived ahead of the close is still
    // handed over.
    if (take_match(serial, reply_command, out)) return true;
    if (m_failed) return false;
    // The cast rounds down: with 0.9 ms remaining, `left` is 0 and the wait ends.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    receive(static_cast<int>(left));
  }
}

bool Client::lost() {
  receive(0);
  return m_failed || !m_socket;
}

void Client::receive(int wait_ms) {
  if (!m_socket || m_failed) return;
  pollfd p{m_socket.get(), POLLIN, 0};
  const int ready = ::poll(&p, 1, wait_ms);
  // An interrupted poll is no failure; wait_reply() comes round again with the time left.
  if (ready < 0 && errno != EINTR) m_failed = true;
  if (ready <= 0) return;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(m_socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      m_input.append(chunk, static_cast<size_t>(n));
      // A short read means the socket is drained for now; a full chunk may have more behind it.
      if (static_cast<size_t>(n) < sizeof chunk) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
      m_failed = true; // the kernel closed it
    break;
  }
  // Also runs after a close, so that whole frames read before it are kept.
  parse_replies();
}

void Client::parse_replies() {
  if (!VM::take_reply_frames(
          m_input, [this](UI_MSG_RESP&& reply) { m_replies.push_back(std::move(reply)); }))
    m_failed = true;
}

} // namespace vmkctl
