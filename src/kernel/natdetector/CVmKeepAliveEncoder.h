#pragma once
// The keep-alive message (command 1024) that holds a cone NAT's mapping
// open: exactly 18 bytes, the header written over the first 16 bytes of the
// text "keep alive message", whose bytes 16-17 ("ge") follow.

#include <cstdint>
#include <vector>

#include "kernel/session/ic2s_msg_encoder.h"

namespace NatDetector {

class CVmKeepAliveEncoder : public ic2s_msg_encoder {
public:
  static constexpr uint16_t kCommand = 1024;
  static constexpr int kLength = 18;

  CVmKeepAliveEncoder() : ic2s_msg_encoder(kCommand) {}
  // Never fails: 0.
  int encode(std::vector<uint8_t>& out, uint16_t sequence) override;
};

} // namespace NatDetector
