#pragma once
// Test doubles of the tracker client: a recording receiver and queryer, and a
// tracker on loopback (UDP and TCP on one port) that the test serves by hand,
// plus builders of scrambled replies.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/VmUniqueFd.h"
#include "kernel/session/tracker_header.h"
#include "kernel/tracker/tracker_common.h"
#include "kernel/tracker/tracker_packets.h"

namespace tracker_test {

using namespace tracker_common;

inline std::string hash_of(char c) { return std::string(kHashSize, c); }

struct Report {
  std::string hash;
  uint32_t ip;
  uint32_t value;
  int kind;
  int transport;
};

class RecordingReceiver : public i_task_receiver {
public:
  void on_peer_list(const std::string& hash, const announce_notify_t& notify, int flag,
                    uint16_t rank) override {
    peer_lists.push_back({hash, notify, flag, rank});
  }
  void on_scrape(const scp_notify_t& notify) override { scrapes.push_back(notify); }
  void on_error(const std::string& hash, int code, const std::string& text) override {
    errors.push_back(hash + "|" + std::to_string(code) + "|" + text);
  }
  void on_redirect(const std::string&, uint32_t old_ip, uint32_t new_ip) override {
    redirects.emplace_back(old_ip, new_ip);
  }
  void on_report(const std::string& hash, uint32_t ip, uint32_t value, int kind, int transport) override {
    reports.push_back({hash, ip, value, kind, transport});
  }
  void on_connect(const std::string&, uint32_t, uint32_t, int, int) override { ++connects; }

  struct PeerList {
    std::string hash;
    announce_notify_t notify;
    int flag;
    uint16_t rank;
  };
  std::vector<PeerList> peer_lists;
  std::vector<scp_notify_t> scrapes;
  std::vector<std::string> errors;
  std::vector<std::pair<uint32_t, uint32_t>> redirects;
  std::vector<Report> reports;
  int connects = 0;
};

class FakeQueryer : public i_task_queryer {
public:
  int query_task(const std::string& hash, task_info_t& record) override {
    ++queries;
    if (unknown) return -1;
    std::memcpy(record.hash, hash.data(), std::min(hash.size(), kHashSize));
    record.progress = progress;
    record.second_figure = second;
    return 0;
  }
  void get_client_info(tracker_client_info_t& record) override { record = client; }
  void announce_due(const std::string&, bool& due) override { due = due_now; }

  tracker_client_info_t client;
  uint16_t progress = 0;
  uint16_t second = 0;
  bool unknown = false;
  bool due_now = false;
  int queries = 0;
};

// Scrambles a plain reply (header fields already written) over all its bytes
// (at most 255 covered).
inline std::string sealed(std::string m) {
  auto* p = reinterpret_cast<uint8_t*>(m.data());
  tracker_header_scramble(p, static_cast<int>(m.size()), static_cast<int>(std::min<size_t>(m.size(), 255)));
  return m;
}

inline std::string plain_reply(uint16_t command, uint16_t version, size_t length) {
  std::string m(length, '\0');
  auto* p = reinterpret_cast<uint8_t*>(m.data());
  put32(p + 4, static_cast<uint32_t>(length));
  put16(p + 8, command);
  put16(p + 10, version);
  return m;
}

// A peer-list reply of `count` entries; entry i has peer id bytes i+1 and
// public address 10.0.0.(i+1) port 7000+i.
inline std::string peer_list_reply(int count, uint32_t first_rate = 1200, uint32_t second_rate = 800,
                                   size_t length = 0) {
  std::string m = plain_reply(113, 2, length ? length : 32 + 37 * static_cast<size_t>(count));
  auto* p = reinterpret_cast<uint8_t*>(m.data());
  put32(p + 20, second_rate);
  put32(p + 24, first_rate);
  put16(p + 30, static_cast<uint16_t>(count));
  for (int i = 0; i < count && 32 + 37 * static_cast<size_t>(i + 1) <= m.size(); ++i) {
    uint8_t* e = p + 32 + 37 * i;
    std::memset(e, i + 1, 20);
    put32(e + 20, 0x0A000001u + static_cast<uint32_t>(i));
    put32(e + 24, 0xC0A80101u);
    put16(e + 28, static_cast<uint16_t>(7000 + i));
    put16(e + 30, 7100);
    put16(e + 32, 7200);
    put16(e + 34, 5);
    e[36] = 2;
  }
  return m;
}

// A loopback tracker: one UDP socket and one TCP listener on the same port.
class LoopbackTracker {
public:
  LoopbackTracker() {
    for (int attempt = 0; attempt < 50 && !m_udp; ++attempt) {
      m_listen.reset(::socket(AF_INET, SOCK_STREAM, 0));
      int one = 1;
      ::setsockopt(m_listen.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(m_listen.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) continue;
      socklen_t len = sizeof a;
      ::getsockname(m_listen.get(), reinterpret_cast<sockaddr*>(&a), &len);
      ::listen(m_listen.get(), 8);
      m_port = ntohs(a.sin_port);
      VM::UniqueFd udp(::socket(AF_INET, SOCK_DGRAM, 0));
      if (::bind(udp.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) m_udp = std::move(udp);
    }
  }
  uint16_t port() const { return m_port; }
  static uint32_t ip() { return INADDR_LOOPBACK; } // host order

  // Waits (bounded, real time: loopback I/O) for one UDP request; answers it
  // with `replies`. Returns the request, empty when none came.
  std::string serve_udp(const std::vector<std::string>& replies, int wait_ms = 1000) {
    pollfd p{m_udp.get(), POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return {};
    char buffer[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_udp.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return {};
    for (const std::string& r : replies)
      ::sendto(m_udp.get(), r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    ++udp_requests;
    return std::string(buffer, static_cast<size_t>(n));
  }

  // Accepts a connection when one waits (bounded), reads one request of
  // `expected` bytes and answers it with `replies`, sent `chunk` bytes at a
  // time (0: whole). Returns the request.
  std::string serve_tcp(const std::vector<std::string>& replies, size_t expected, size_t chunk = 0,
                        int wait_ms = 1000) {
    pollfd p{m_listen.get(), POLLIN, 0};
    if (!m_conn && ::poll(&p, 1, wait_ms) > 0) m_conn.reset(::accept(m_listen.get(), nullptr, nullptr));
    if (!m_conn) return {};
    std::string request;
    while (request.size() < expected) {
      pollfd c{m_conn.get(), POLLIN, 0};
      if (::poll(&c, 1, wait_ms) <= 0) return request;
      char buffer[2048];
      const ssize_t n = ::recv(m_conn.get(), buffer, std::min(sizeof buffer, expected - request.size()), 0);
      if (n <= 0) return request;
      request.append(buffer, static_cast<size_t>(n));
    }
    for (const std::string& r : replies) {
      const size_t step = chunk ? chunk : r.size();
      for (size_t at = 0; at < r.size(); at += step) on_chunk(r.substr(at, step));
    }
    ++tcp_requests;
    return request;
  }
  void send_tcp(const std::string& bytes) { ::send(m_conn.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void drop_tcp() { m_conn.reset(); }

  // Called per chunk of a TCP reply; the default sends it at once. A test
  // that wants to step the client between chunks replaces it.
  std::function<void(const std::string&)> on_chunk = [this](const std::string& c) { send_tcp(c); };
  int udp_requests = 0;
  int tcp_requests = 0;

private:
  VM::UniqueFd m_listen;
  VM::UniqueFd m_udp;
  VM::UniqueFd m_conn;
  uint16_t m_port = 0;
};

// A port on loopback where nothing listens (bound once, then released).
inline uint16_t closed_port() {
  VM::UniqueFd s(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

inline std::string unscrambled(std::string m) {
  tracker_header_unscramble(reinterpret_cast<uint8_t*>(m.data()), static_cast<int>(m.size()));
  return m;
}

inline uint16_t be16(const std::string& m, size_t at) { return get16(reinterpret_cast<const uint8_t*>(m.data()) + at); }
inline uint32_t be32(const std::string& m, size_t at) { return get32(reinterpret_cast<const uint8_t*>(m.data()) + at); }

} // namespace tracker_test
