// HTTP answers of media servers. Byte 0 picks the reader (low two bits:
// metafile peer, description peer, small-video peer, live peer) and the
// read size ((byte 0 >> 2) * 8 + 1, larger when the answer would need more
// than 64 reads); the rest is what the server sends, arriving in reads of
// that size with a peer pass after each. The small-video
// peer has two sub-pieces asked, the live peer a playlist and a segment range.
// Before that, every answer reader looks at the whole input: a head end and
// what the readers return must lie inside it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/VmClock.h"
#include "kernel/source/CVmHttpLiveMSPeer.h"
#include "kernel/source/CVmHttpPeer.h"
#include "kernel/source/CVmHttpSmallVideoMSPeer.h"
#include "kernel/source/VmHttpAnswer.h"
#include "kernel/source/VmHttpPeerTestSupport_test.h"

namespace {

void readers(std::string_view buffer) {
  namespace A = VM::http_answer;
  const auto end = A::head_end(buffer);
  if (!end) return;
  if (*end + 4 > buffer.size()) std::abort();
  const int64_t length = A::content_length(buffer, *end);
  if (length > A::kMaxBody || length < -1) std::abort();
  const int32_t code = A::resp_code(buffer, *end);
  if (code < -1 || code > 999) std::abort();
  const A::ByteRange range = A::content_range(buffer, *end);
  if (range.valid && (range.first < 0 || range.last < range.first)) std::abort();
  A::segment_chunk(buffer, *end);
}

template <class Peer>
void feed(Peer& peer, ScriptTransport& transport, const uint8_t* data, size_t size, size_t read,
          VM::ManualClock& clock) {
  int32_t counters[32] = {};
  clock.advance(1000);
  peer.do_run(counters, 32);
  peer.do_run(counters, 32);
  for (size_t at = 0; at < size; at += read) {
    transport.feed(std::string(reinterpret_cast<const char*>(data) + at, std::min(read, size - at)));
    clock.advance(20);
    peer.do_run(counters, 32);
  }
  clock.advance(20);
  peer.do_run(counters, 32);
  clock.advance(30000);
  peer.do_run(counters, 32);
}

CVmNode sub_piece(uint32_t index, uint32_t offset, uint32_t length) {
  CVmNode req(6);
  req.set_w(0, index);
  req.set_w(1, offset);
  req.set_w(2, length);
  return req;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  // A clock of its own each run, so a run does not depend on the ones before.
  // It starts 15 s before the kernel clock's low 32 bits turn negative (a
  // process up for 24.8 days), so every run's time-out step crosses that turn.
  VM::ManualClock clock{VM::ManualClock::Mode::kBlocking, (int64_t{1} << 31) - 15000};
  VM::ScopedClock scoped{clock};
  readers(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  // At most kMaxReads reads: each read is a unit, a peer pass and its
  // allocations, so byte-sized reads of a long answer made a run take tens
  // of milliseconds (under ASan) without reaching more of the readers; 64
  // still splits a head and its body many ways.
  constexpr size_t kMaxReads = 64;
  const size_t read = std::max(static_cast<size_t>(data[0] >> 2) * 8 + 1, (size - 1 + kMaxReads - 1) / kMaxReads);
  auto transport = std::make_shared<ScriptTransport>();
  VP_PEER_LINK_NODE node;
  node.peer.public_ip = 0x7F000001;
  node.peer.tcp_port = 8080;
  switch (data[0] & 3) {
  case 0:
  case 1: {
    FakeHttpGrid grid{2};
    node.text = "127.0.0.1:8080/play/x/x.vmp";
    CVmHttpPeer peer((data[0] & 3) == 0 ? CVmHttpPeer::kModeMetafile : CVmHttpPeer::kModeJson);
    peer.set_link_node(node);
    peer.attach_task(&grid);
    peer.set_per_handle_pkt(transport);
    feed(peer, *transport, data + 1, size - 1, read, clock);
    for (const auto& file : grid.files)
      if (file.second.size() > static_cast<size_t>(CVmHttpPeer::kMaxBody) + 64) std::abort();
    break;
  }
  case 2: {
    FakeHttpGrid grid;
    grid.plan = {{0, 0, 16384}, {0, 16384, 16384}};
    CVmHttpSmallVideoMSPeer peer;
    peer.set_link_node(node);
    peer.attach_task(&grid);
    peer.set_per_handle_pkt(transport);
    feed(peer, *transport, data + 1, size - 1, read, clock);
    break;
  }
  default: {
    FakeHttpGrid grid{4};
    CVmHttpLiveMSPeer peer;
    peer.set_link_node(node);
    peer.attach_task(&grid);
    peer.set_per_handle_pkt(transport);
    CVmNode info(CVmHttpLiveMSPeer::kTypeChunkInfo);
    info.set_w(0, 0);
    info.set_w_lo(2, 0);
    peer.send_node(std::move(info));
    peer.send_node(sub_piece(7, 0, 16384));
    feed(peer, *transport, data + 1, size - 1, read, clock);
    break;
  }
  }
  return 0;
}
