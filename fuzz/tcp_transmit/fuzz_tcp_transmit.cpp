// Feeds arbitrary bytes, cut into reads at points taken from the input, to a
// TCP transmit of each dialect: no fault, no unit larger than what arrived,
// and the unparsed input stays under its cap.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kernel/Protocol/CVmBtProtocol.h"
#include "kernel/Protocol/CVmP2mProtocol.h"
#include "kernel/Protocol/CVmP2pProtocol.h"
#include "kernel/netasio/CVmTcpTransmit.h"

namespace {

class SocketlessTransmit : public CVmTcpTransmit {
public:
  using CVmTcpTransmit::CVmTcpTransmit;
  void close_socket() override {}
  uint32_t remote_ip() override { return 0; }
  int32_t after_send() override { return 0; }
  int32_t connect(const sockaddr_in&) override { return 0; }
};

constexpr int32_t kMsHandshakeType = 9;
constexpr size_t kMsHandshakeRecordBytes = 88;

std::unique_ptr<IProtocol> codec(uint8_t which) {
  switch (which % 3) {
  case 0: return std::make_unique<CVmP2pProtocol>();
  case 1: return std::make_unique<CVmBtProtocol>();
  default: return std::make_unique<CVmP2mProtocol>([] { return 0u; });
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  SocketlessTransmit t(codec(data[0]), CVmTcpTransmit::Mode::kFramed);
  const size_t step = 1 + data[1] * 37u;
  size_t total = 0;
  for (size_t at = 2; at < size; at += step) {
    const size_t n = std::min(step, size - at);
    auto record = std::make_unique<CVmIoData>();
    record->m_operation = CVmIoData::kReceive;
    record->m_length = static_cast<uint32_t>(n);
    record->m_data.assign(reinterpret_cast<const char*>(data + at), n);
    t.on_io_complete(std::move(record));
    total += n;
    if (t.pending_input() > CVmTcpTransmit::kMaxPendingInput) std::abort();
    CVmPerHandlePkt::Units units;
    t.recv_pkt(units);
    for (const auto& u : units) {
      // The media-server dialect's 54-byte handshake comes out as the
      // 88-byte handshake record of the own dialect (the decoder fills it in),
      // the one unit that may be longer than what arrived.
      const bool ms_handshake = u->node.type == kMsHandshakeType && data[0] % 3 == 2;
      const size_t limit = ms_handshake ? kMsHandshakeRecordBytes : total;
      if (u->node.payload().size() > limit) std::abort();
    }
  }
  return 0;
}
