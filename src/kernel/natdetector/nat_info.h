#pragma once
// What NAT detection knows about this device: its local socket address and
// its NAT type. A plain value.

#include <netinet/in.h>

#include <cstdint>

class nat_info {
public:
  nat_info();
  // The local socket address (IPv4, network byte order); zero until known.
  sockaddr_in get_local_address() const { return m_local; }
  // The NAT type (reports carry it as "nt"); 0 until detected.
  int32_t get_nat_type() const { return m_nat_type; }

private:
  sockaddr_in m_local;
  int32_t m_nat_type = 0;
};
