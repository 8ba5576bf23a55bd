// Agent-server replies through a running agent session: the session logs in
// on a fake endpoint and every received datagram comes from the input. Each
// record of the input is <flags> <length> <bytes>: flag bit 0 scrambles the
// bytes as the server would (so mutations reach the decoders behind the
// check), bit 1 advances the clock past the heartbeat interval first. The
// session must never send a request longer than a datagram, and a relayed
// record handed on must come from a message whose covered part has the
// relayed length (the server pads messages with 0 to 7 bytes after it, so
// the datagram itself may be up to 7 bytes longer).

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/session/agentd_header.h"
#include "kernel/session/cvm_agentd_task_manager.h"
#include "kernel/session/cvm_agentd_tasks.h"
#include "kernel/session/vm_unified_header.h"

namespace {

using bytes = std::vector<uint8_t>;

class script_io : public ic2s_net_io {
public:
  script_io(int kind, std::deque<bytes>& replies) : ic2s_net_io(kind), m_replies(replies) {}
  int open(const sockaddr_in&, int) override { return 0; }
  int send(const uint8_t*, int n) override {
    if (n <= 0 || n > 1500) std::abort();
    return n;
  }
  int receive(uint8_t* buffer, int capacity) override {
    if (m_replies.empty()) return 0;
    const bytes r = std::move(m_replies.front());
    m_replies.pop_front();
    const int n = std::min(capacity, static_cast<int>(r.size()));
    if (n > 0) std::memcpy(buffer, r.data(), static_cast<size_t>(n));
    return n;
  }

private:
  std::deque<bytes>& m_replies;
};

class script_manager : public cvm_agentd_task_manager {
public:
  ic2s_net_io* create_io(int kind) override { return set_io(std::make_unique<script_io>(kind, replies)); }
  // Notes every relayed-command message cut from the received bytes with
  // its covered length (what the session judges), before the session acts.
  int on_message(const uint8_t* b, int length) override {
    if (length >= 16 && vm_unified_header::read_u16(b + vm_unified_header::kCommandOffset) == Agentd::kCmdRelayed)
      relayed_lengths.push_back(length);
    return cvm_agentd_task_manager::on_message(b, length);
  }
  std::deque<bytes> replies;
  std::vector<int> relayed_lengths;
};

class context : public ivm_agentd_context {
public:
  int address_length() override { return 16; }
  int get_local_address(sockaddr_in& out) override {
    out = {};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(0xC0A80002);
    out.sin_port = htons(18000);
    return 0;
  }
  const uint8_t* get_peer_id() override { return peer; }
  int on_proxy_call(const CVpProxyCall&) override {
    ++relayed;
    return 0;
  }
  void count_traversal_result(int64_t) override {}
  void report(const char*) override {}
  uint8_t peer[20] = {0x11, 0x22, 0x33};
  int relayed = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  static VM::ManualClock clock{VM::ManualClock::Mode::kBlocking};
  static VM::ScopedClock scoped{clock};
  context ctx;
  script_manager m;
  m.set_server_resolver([](uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x0A000001);
    a.sin_port = htons(port);
    return a;
  });
  m.params().port = 8000;
  m.set_context(&ctx);
  m.initialize();
  m.run_once();
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t flags = data[at];
    const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
    bytes reply(data + at + 2, data + at + 2 + n);
    at += 2 + n;
    if ((flags & 1) != 0 && reply.size() >= 16) agentd_header_scramble(reply.data(), static_cast<int>(reply.size()));
    if ((flags & 2) != 0) clock.advance(30000);
    const int relayed_before = ctx.relayed;
    m.relayed_lengths.clear();
    m.replies.push_back(std::move(reply));
    m.run_once();
    m.run_once();
    // One record handed on per relayed message whose covered part has the
    // relayed length. The datagram may be longer (the padding after the
    // covered part, or further messages) or shorter (a message completed by
    // a later datagram).
    const auto whole = std::count(m.relayed_lengths.begin(), m.relayed_lengths.end(), Agentd::kRelayedLength);
    if (ctx.relayed - relayed_before > whole) std::abort();
    clock.advance(100);
  }
  m.stop_tasks();
  return 0;
}
