// Decodes arbitrary bytes as a stream of media-server messages. A piece
// header may announce data beyond the input (the transmit takes it as it
// arrives); everything else must be consumed inside the input.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/CVmP2mProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  CVmP2mProtocol codec([] { return 7u; });
  size_t at = 0;
  while (at < input.size()) {
    CVmNode node;
    const int32_t left = static_cast<int32_t>(input.size() - at);
    const int32_t r = codec.decode(node, input.data() + at, left);
    if (r < 0) break;
    if (r < CVmP2mProtocol::kHeaderBytes || r > CVmP2mProtocol::kMaxMessage) std::abort();
    if (node.type == 7 || node.type == 237) break; // data follows outside this input
    if (r > left) std::abort();
    int32_t len = 0;
    codec.encode(node, nullptr, len);
    if (len > 0) {
      std::vector<uint8_t> out(static_cast<size_t>(len));
      if (codec.encode(node, out.data(), len) != len) std::abort();
    }
    at += static_cast<size_t>(r);
  }
  return 0;
}
