/*
 * Builds the fixed keep-alive message from a text and a header.
 */
#include "kernel/natdetector/CVmKeepAliveEncoder.h"

#include <array>
#include <cstring>

#include "kernel/session/c2s_header.h"

namespace NatDetector {

int CVmKeepAliveEncoder::encode(std::vector<uint8_t>& out, uint16_t sequence) {
  out.clear();
  static constexpr char kText[] = "keep alive message";
  // Holds 19 bytes, the terminator included; the assign below takes only the first 18.
  std::array<uint8_t, sizeof kText> work{};
  std::memcpy(work.data(), kText, sizeof kText);
  nat_detector_write_header(work.data(), kLength, 0, get_command(), sequence);
  out.assign(work.begin(), work.begin() + kLength);
  return 0;
}

} // namespace NatDetector
