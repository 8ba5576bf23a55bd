#pragma once
// Readers of address and port configuration items. Addresses are IPv4 in
// network byte order. A missing or unparsable text yields 0 or an empty list;
// nothing is reported.

#include <cstdint>
#include <vector>

// Text item parsed as a dotted quad; 0 when empty or not an address.
uint32_t config_ip(int item);
// Integer item (default 0) as a 16-bit port in network byte order.
uint16_t config_port(int item);
// Text item split at ",", blanks trimmed, empty tokens skipped; tokens that
// are not dotted quads (or not ports from 0 to 65535) are skipped as well.
std::vector<uint32_t> config_ip_list(int item);
// Ports in host byte order.
std::vector<uint16_t> config_port_list(int item);
