#pragma once
// Tests only: a raw TCP connection handler (no wire protocol) as the
// transport gives the media-server and metadata peers: queued payload bytes
// are written unchanged, received bytes are handed up unchanged, one
// non-blocking step per execute().

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kernel/netasio/CVmPerHandlePkt.h"

class RawTcpHandler : public CVmPerHandlePkt {
public:
  // Connects (blocking, loopback) to 127.0.0.1:port.
  explicit RawTcpHandler(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) m_failed = true;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
  }
  ~RawTcpHandler() override { close(); }

  int32_t execute() override {
    if (m_failed) return kFailed;
    while (!m_out.empty()) {
      const ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        m_failed = true;
        return kFailed;
      }
      m_out.erase(0, static_cast<size_t>(n));
    }
    pollfd p{m_fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      char buffer[65536];
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        m_failed = true;
        return kFailed;
      }
      if (n < 0) break;
      auto unit = std::make_unique<CVpPerIOPkt>();
      unit->operation = CVpPerIOPkt::kReceive;
      unit->node.set_payload(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(n));
      m_in.push_back(std::move(unit));
      received += static_cast<size_t>(n);
    }
    return kUsable;
  }
  // Waits up to `ms` (real time, for the network) until bytes can be read.
  void wait_readable(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    ::poll(&p, 1, ms);
  }
  int32_t status() override { return m_failed ? kFailed : kUsable; }
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt> unit) override {
    const auto& bytes = unit->node.payload();
    m_out.append(bytes.begin(), bytes.end());
    ++sent_units;
    return 0;
  }
  int32_t recv_pkt(Units& out) override {
    out.splice(out.end(), m_in);
    return 0;
  }
  void close() override {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  int32_t link_type() override { return kLinkTcp; }
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int32_t query_rcv_quantity(int32_t, int32_t) override { return 0; }
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return kLinkTcp; }

  size_t received = 0;
  int sent_units = 0;

private:
  int m_fd = -1;
  bool m_failed = false;
  std::string m_out;
  Units m_in;
};
