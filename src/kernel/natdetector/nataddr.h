#pragma once
// How one endpoint is seen from the internet: its public and local IPv4
// socket addresses (network byte order), the kind of NAT in between and an
// extra value that only the NAT interface's writer gives a meaning. A plain
// value, copied whole wherever it travels.
//
// NAT types: 0 undetermined; 1 cone (both answers show one public address and
// port); 2 symmetric, the second port higher; 3 no NAT (the answers show the
// local address); 4 symmetric, the second port lower; 9, 10, 11 as 1, 2, 4
// when the second kind of probe was answered too.

#include <netinet/in.h>

#include <cstdint>

namespace VM {

constexpr int64_t nt_undetermined = 0;
constexpr int64_t nt_cone = 1;
constexpr int64_t nt_symmetric_positive = 2;
constexpr int64_t nt_no_nat = 3;
constexpr int64_t nt_symmetric_negative = 4;
constexpr int64_t nt_cone_open = 9;
constexpr int64_t nt_symmetric_positive_open = 10;
constexpr int64_t nt_symmetric_negative_open = 11;

class nataddr {
public:
  // The empty value: both addresses AF_INET 0.0.0.0:0, type 0, extra 0.
  nataddr();

  sockaddr_in get_public_address() const { return m_public; }
  sockaddr_in get_local_address() const { return m_local; }
  void set_public_address(const sockaddr_in& address) { m_public = address; }
  void set_local_address(const sockaddr_in& address) { m_local = address; }
  // Writes the port (network byte order) into the public address.
  void set_public_port(uint16_t port) { m_public.sin_port = port; }

  int64_t type() const { return m_type; }
  // The type as the kernel's reports and callers carry it ("nt").
  int32_t get_nat_type() const { return static_cast<int32_t>(m_type); }
  void set_type(int64_t type) { m_type = type; }

  uint64_t get_extra() const { return m_extra; }
  void set_extra(uint64_t extra) { m_extra = extra; }

  // True when the public IPv4 address is not 0 and the type is not 0.
  bool is_valid() const;
  // -1 for type 4, +1 for type 2, 0 for every other type: the direction in
  // which a symmetric NAT hands out its ports.
  int port_direction() const;
  // True when both records carry the same public IPv4 address (ports are
  // not compared).
  bool same_public_ip(const nataddr& other) const;

private:
  sockaddr_in m_public;
  sockaddr_in m_local;
  int64_t m_type = 0;
  uint64_t m_extra = 0;
};

// An AF_INET socket address holding `address` and `port` as given (both in
// network byte order), other bytes zero.
sockaddr_in make_inet_address(uint32_t address, uint16_t port);

} // namespace VM

// True for a socket address that must not be sent to: port 0 or the IPv4
// broadcast address 255.255.255.255.
bool sockaddr_is_unusable(const sockaddr_in& address);
