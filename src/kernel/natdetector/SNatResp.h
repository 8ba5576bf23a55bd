#pragma once
// One answer of a NAT detection server: the public address under which it
// saw this client. Network byte order throughout.

#include <cstdint>

namespace NatDetector {

struct SNatResp {
  uint64_t address = 0; // holds the 32-bit IPv4 address
  uint16_t port = 0;
  // The no-kind-2-answer flag when the answer was stored: true while no
  // answer to the second kind of probe had arrived in the cycle.
  bool early = true;
  bool answered = false;
};

} // namespace NatDetector
