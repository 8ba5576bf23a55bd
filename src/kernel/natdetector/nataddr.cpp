/*
 * Answers questions about a NAT record and builds or checks IPv4 socket addresses, with no
 * byte-order conversion anywhere.
 */
#include "kernel/natdetector/nataddr.h"

namespace VM {

nataddr::nataddr() : m_public(make_inet_address(0, 0)), m_local(make_inet_address(0, 0)) {}

bool nataddr::is_valid() const { return m_public.sin_addr.s_addr != 0 && m_type != 0; }

int nataddr::port_direction() const {
  if (m_type == nt_symmetric_negative) return -1;
  if (m_type == nt_symmetric_positive) return 1;
  return 0;
}

bool nataddr::same_public_ip(const nataddr& other) const {
  return m_public.sin_addr.s_addr == other.m_public.sin_addr.s_addr;
}

sockaddr_in make_inet_address(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  return a;
}

} // namespace VM

bool sockaddr_is_unusable(const sockaddr_in& address) {
  // All bits set reads the same in either byte order, so the constant can be compared directly.
  return address.sin_port == 0 || address.sin_addr.s_addr == 0xFFFFFFFFu;
}
