// Decodes arbitrary bytes as a stream of peer frames: every result must stay
// inside the input, and every node decoded must encode again without a fault.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/Protocol/CVmBtProtocol.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/CVmP2pProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  CVmP2pProtocol own;
  CVmBtProtocol bt;
  size_t at = 0;
  while (at < input.size()) {
    CVmNode node;
    const int32_t left = static_cast<int32_t>(input.size() - at);
    const int32_t r = own.decode(node, input.data() + at, left);
    if (r < 0) break;
    if (r == 0 || r > left) std::abort();
    if (node.payload_len() != static_cast<int32_t>(node.payload().size())) std::abort();
    for (IProtocol* codec : {static_cast<IProtocol*>(&own), static_cast<IProtocol*>(&bt)}) {
      int32_t len = 0;
      codec->encode(node, nullptr, len);
      if (len > 0) {
        std::vector<uint8_t> out(static_cast<size_t>(len));
        if (codec->encode(node, out.data(), len) != len) std::abort();
      }
    }
    at += static_cast<size_t>(r);
  }
  return 0;
}
