#pragma once
// The detection request (commands 1025 and 1026): the 16-byte header with a
// covered length of 24, the local address and port of the shared UDP socket
// (value store key 1; 0 when unknown), the command again, then 0 to 7 random
// padding bytes. Plain; the task manager scrambles it.

#include <cstdint>
#include <vector>

#include "kernel/session/ic2s_msg_encoder.h"

namespace NatDetector {

class CVmNatDetectorEncoder : public ic2s_msg_encoder {
public:
  static constexpr int kCovered = 24;

  explicit CVmNatDetectorEncoder(uint16_t command) : ic2s_msg_encoder(command) {}
  // Never fails: 0.
  int encode(std::vector<uint8_t>& out, uint16_t sequence) override;
};

} // namespace NatDetector
