#pragma once
// Test support for traversal sessions: peer ids, a sink that records what it
// is told, and a loopback UDP socket whose datagrams a session manager reads.
// Header only; for tests.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "kernel/common/VmPeerId.h"
#include "foundation/VmUniqueFd.h"
#include "kernel/nat/nat_session_sink.h"
#include "kernel/nat/nat_sessions.h"
#include "kernel/natdetector/nataddr.h"

namespace VM::nat_test {

// A traits peer id of `version` whose MAC makes it unique.
inline VM::peer make_id(uint8_t tag, uint16_t version) {
  const uint8_t mac[6] = {tag, 2, 3, 4, 5, tag};
  peer_id_t id(peer_id_t::Flags::kPreset);
  id.set_mac(mac, 6).apply_random(1 << 16, 1 << 14, true, false).set_version(version).update_checksum();
  return id.as_peer();
}

inline sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Public and local address `pub`, NAT type `type`.
inline VM::nataddr nat(const sockaddr_in& pub, int64_t type) {
  VM::nataddr a;
  a.set_public_address(pub);
  a.set_local_address(pub);
  a.set_type(type);
  return a;
}

class recording_sink : public VM::nat_session_sink {
public:
  explicit recording_sink(VM::nataddr remote) : m_remote(remote) {}
  VM::nataddr remote_nataddr() override { return m_remote; }
  void on_traversal_failed(int64_t type) override { failed.push_back(type); }
  void on_traversal_succeeded(const sockaddr_in& a, int64_t) override { succeeded.push_back(a); }
  std::vector<int64_t> failed;
  std::vector<sockaddr_in> succeeded;

private:
  VM::nataddr m_remote;
};

// A UDP socket bound to a free loopback port; `address` is where it is.
struct loopback_socket {
  loopback_socket() {
    fd.reset(::socket(AF_INET, SOCK_DGRAM, 0));
    address = loopback(0);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t n = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &n);
  }
  // 0 when the whole datagram left.
  int send(const uint8_t* payload, int length, const sockaddr_in& to) const {
    return ::sendto(fd.get(), payload, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == length
               ? 0
               : -1;
  }
  // Hands every datagram waiting on the socket to `manager`.
  void deliver(VM::nat_sessions& manager) const {
    for (;;) {
      pollfd p{fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return;
      uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t n = sizeof from;
      const ssize_t got = ::recvfrom(fd.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
      if (got < 0) return;
      manager.on_recv(buffer, from, static_cast<int>(got), 0);
    }
  }

  VM::UniqueFd fd;
  sockaddr_in address{};
};

} // namespace VM::nat_test
