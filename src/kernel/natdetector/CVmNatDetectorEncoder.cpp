/*
 * Builds a detection request in a zeroed work buffer and hands out only the bytes used.
 */
#include "kernel/natdetector/CVmNatDetectorEncoder.h"

#include <array>
#include <cstring>

#include "kernel/natdetector/nat_detector_value_store.h"
#include "kernel/session/c2s_header.h"

namespace NatDetector {

int CVmNatDetectorEncoder::encode(std::vector<uint8_t>& out, uint16_t sequence) {
  out.clear();
  std::array<uint8_t, 256> work{};
  const sockaddr_in local = nat_detector_local_address();
  std::memcpy(work.data() + 16, &local.sin_addr.s_addr, 4);
  std::memcpy(work.data() + 20, &local.sin_port, 2);
  work[22] = static_cast<uint8_t>(get_command() >> 8);
  work[23] = static_cast<uint8_t>(get_command() & 0xFF);
  // The padding comes before the header, which records its length. With 5 bytes of padding the
  // message is 24 + 5 = 29 bytes long.
  const int padding = nat_detector_random_padding(work.data() + kCovered);
  nat_detector_write_header(work.data(), kCovered, padding, get_command(), sequence);
  out.assign(work.begin(), work.begin() + kCovered + padding);
  return 0;
}

} // namespace NatDetector
