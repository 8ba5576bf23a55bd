// Judges arbitrary bytes as a handshake in each dialect: an accepted
// handshake's length must lie inside the input.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/Protocol/CVmP2mProtocol.h"
#include "kernel/Protocol/CVmP2pProtocol.h"
#include "kernel/Protocol/vmp_handshake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  const int32_t n = static_cast<int32_t>(input.size());
  CVmP2pProtocol own;
  if (own.on_handshake(input.data(), n) == 0 && (own.handshake_len() > n || own.handshake_len() < 85)) std::abort();
  CVmP2mProtocol media([] { return 1u; });
  if (media.on_handshake(input.data(), n) == 0 && media.handshake_len() > n) std::abort();
  vmp_live_handshake record;
  record.assign(input.data(), input.size());
  record.version(true, false);
  record.version(false, true);
  return 0;
}
