// Feeds arbitrary bytes, in pieces, to the application side's reply parser.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/SocketInterface/CVmUIInterfaceIO.h"

namespace {
// Stands in for the socket with memory: the loop leaves each piece in incoming for recv_bytes to
// take, and bytes to be sent are dropped.
class MemoryIO : public CVmUIInterfaceIO {
public:
  int32_t init() override { return 0; }
  std::string incoming;

protected:
  int32_t send_bytes() override {
    m_send_buffer.clear();
    return 0;
  }
  int32_t recv_bytes() override {
    // Appended, not assigned, so bytes still waiting from earlier pieces stay ahead of the new
    // ones.
    m_recv_buffer += incoming;
    incoming.clear();
    return 0;
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryIO io;
  size_t delivered = 0;
  io.set_callback([&](PBSocketInterface::UI_MSG_RESP* reply) {
    delivered += reply->payload().size();
    return 0;
  });
  // From 1 to 97 bytes: a first byte of 200 gives 1 + 200 % 97 = 7.
  const size_t piece = size > 0 ? 1 + data[0] % 97 : 1;
  for (size_t pos = size > 0 ? 1 : 0; pos < size; pos += piece) {
    const size_t n = pos + piece <= size ? piece : size - pos;
    io.incoming.assign(reinterpret_cast<const char*>(data + pos), n);
    io.run_pass();
  }
  return 0;
}
