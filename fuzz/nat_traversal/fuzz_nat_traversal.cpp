// The NAT session manager under a script of outside messages. Each record
// starts with a kind byte:
//   0 greeting: the next 88 bytes (head and greeting) arrive on the shared
//     UDP port from a loopback address; kind bit 4 seals the greeting first
//     (the check word), so mutations reach the sessions behind the check
//   1 relayed record: the next 93 bytes are a record delivered by the agent
//     server (decoded, turned into a proxy message, queued)
//   2 connect: the next 20 bytes name a peer to traverse to
//   3 a pass after the clock moved (byte: tenths of a second)
//   4 close the peer of the next 20 bytes
// Whatever arrives, a sent datagram is one head and one greeting, and a
// relayed request goes to the agent server only for a session the manager
// holds.

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/nat/VmProxyRelay.h"
#include "kernel/nat/nat_message.h"
#include "kernel/nat/nat_sessions.h"

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

class sink : public VM::nat_session_sink {
public:
  VM::nataddr remote_nataddr() override {
    VM::nataddr a;
    a.set_public_address(loopback(4001));
    a.set_local_address(loopback(4001));
    a.set_type(type);
    return a;
  }
  void on_traversal_failed(int64_t) override {}
  void on_traversal_succeeded(const sockaddr_in&, int64_t) override {}
  int64_t type = 1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  static VM::ScopedClock scoped{clock};
  VM::nat_sessions_env env;
  const uint8_t own[20] = {0x42, 1, 2, 3};
  env.local_peer_id = [&] { return VM::peer(own, 20); };
  env.local_nataddr = [] {
    VM::nataddr a;
    a.set_public_address(loopback(5000));
    a.set_local_address(loopback(5000));
    a.set_type(1);
    return a;
  };
  env.align = [](uint16_t) {};
  env.relay = [](const VM::proxy_message&, const VM::nataddr&) {};
  env.send = [](const uint8_t*, int length, const sockaddr_in&) {
    if (length != VM::nat_sessions::kMinPayload) std::abort();
    return 0;
  };
  std::map<VM::peer, std::unique_ptr<sink>> sinks;
  {
    VM::nat_sessions manager(env);
    size_t at = 0;
    while (at < size) {
      const uint8_t kind = data[at++];
      const size_t left = size - at;
      switch (kind & 7) {
      case 0: {
        std::vector<uint8_t> payload(data + at, data + at + std::min<size_t>(left, VM::nat_sessions::kMinPayload));
        at += payload.size();
        if ((kind & 16) != 0 && payload.size() == static_cast<size_t>(VM::nat_sessions::kMinPayload)) {
          VM::nat_message_operator m;
          m.assign(payload.data() + VM::kNatPacketHeadSize);
          m.seal();
          std::memcpy(payload.data() + VM::kNatPacketHeadSize, m.bytes().data(), VM::kNatMessageSize);
        }
        manager.on_recv(payload.data(), loopback(static_cast<uint16_t>(4000 + (kind >> 5))),
                        static_cast<int>(payload.size()), 0);
        break;
      }
      case 1: {
        if (left < static_cast<size_t>(CVpProxyCall::kWireSize)) return 0;
        proxy_call_on_connect_user(CVpProxyCall::decode(data + at), &manager);
        at += CVpProxyCall::kWireSize;
        break;
      }
      case 2:
      case 4: {
        if (left < 20) {
          at = size;
          break;
        }
        const VM::peer peer(data + at, 20);
        at += 20;
        if ((kind & 7) == 4) {
          manager.close(peer);
          break;
        }
        auto& s = sinks[peer];
        if (!s) s = std::make_unique<sink>();
        s->type = kind >> 4;
        manager.connect(peer, peer, s.get());
        break;
      }
      default: {
        clock.advance(left > 0 ? 100 * static_cast<int64_t>(data[at++]) : 100);
        manager.run();
        break;
      }
      }
    }
    manager.run();
  }
  return 0;
}
