// Drives one established reliable-UDP connection with a script read from the
// input. Each step starts with an opcode byte:
//   0 len scramble bytes...  a received datagram body, decoded as the
//                            type-4096 observer does, given to the connection
//   1 ms                     time moves (ms x 10) and the set runs one pass
//   2 piece offset len       the upper layer asks for a sub-piece
//   3 piece offset len mark  the upper layer hands over a sub-piece to serve
//   4                        the upper layer posts a receive buffer
//   5 piece offset len       the upper layer cancels a sub-piece
//   6 piece offset           progress query
// Checks: every packet sent fits a datagram, progress never exceeds what
// was asked, and a returned sub-piece has exactly the length asked and was
// asked for (or was cancelled after it completed, see g_cancelled); each ask
// is answered at most once (see g_asked). The set
// frees a connection that timed out or closed: each step looks it up by its
// address, as the upper layer does, and the script ends once it is gone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "foundation/VmClock.h"
#include "kernel/udpt/CVmUdptHandler.h"
#include "kernel/udpt/CVpUdpts.h"
#include "kernel/udpt/VmUpdtObserver.h"
#include "kernel/udpt/VpUdptRcv.h"

namespace {

constexpr uint32_t kPeer = 0x0200007F;
constexpr uint16_t kPort = 0x3930;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

class Established : public CVpUdptRcv {
public:
  Established(CVpUdpts& set, uint32_t address, uint16_t port) : CVpUdptRcv(set, address, port, udpt::kWaitSyn, 0) {
    m_state = udpt::kEstablished;
  }
};

class OneLinkSet : public CVpUdpts {
public:
  OneLinkSet()
      : CVpUdpts(
            [](const CVpPacket& p) {
              uint8_t buffer[CVmUpdtObserver::kSendBuffer];
              if (p.m_payload_length > 1450) std::abort();
              if (CVmUpdtObserver::encode(p, buffer) > CVmUpdtObserver::kSendBuffer) std::abort();
              return 0;
            },
            0) {}

private:
  std::unique_ptr<CVpUdpt> new_udpt(uint32_t address, uint16_t port, int32_t, int32_t) override {
    return std::make_unique<Established>(*this, address, port);
  }
};

// Sub-pieces asked for and not yet returned, by key, with their lengths, one
// entry per ask. A repeated ask while the sub-piece is pending in the
// connection adds nothing there (its one return answers the first ask); but
// once the sub-piece has been returned, its completion waits for the next
// pass before it reaches the upper layer, and an ask made meanwhile is a new
// request with a return of its own. So a key may have several entries, a
// return takes one of the same length, and an entry may stay unanswered.
std::multimap<uint64_t, uint32_t>* g_asked = nullptr;
// Sub-pieces cancelled since the last pass. A cancel does not recall a
// sub-piece that had already completed (its completion waits for the next
// pass in the socket's queue): that one may still arrive, once, in the next
// pass, with the length asked, also when the sub-piece was asked again.
std::multimap<uint64_t, uint32_t>* g_cancelled = nullptr;

class Upper : public CVmUdptHandler {
public:
  void on_complete(std::unique_ptr<CVpPerIOPkt> unit) override {
    if (unit->operation != CVpPerIOPkt::kReceive || unit->node.type != 7) return;
    const uint64_t key = get_subpiece_idx(unit->node.w(0), unit->node.w(1));
    const size_t size = unit->node.payload().size();
    // A completion queued before a cancel carries the cancelled request's
    // length, even when the sub-piece was asked again since.
    for (auto [it, end] = g_cancelled->equal_range(key); it != end; ++it) {
      if (size != it->second) continue;
      g_cancelled->erase(it);
      return;
    }
    for (auto [it, end] = g_asked->equal_range(key); it != end; ++it) {
      if (size != it->second) continue;
      g_asked->erase(it);
      return;
    }
    std::abort(); // not asked, asked with another length, or returned twice
  }
};

uint32_t small_length(uint8_t b) { return 1 + static_cast<uint32_t>(b) * 97; } // 1 .. 24736

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VM::ManualClock clock{VM::ManualClock::Mode::kAutoAdvance};
  VM::set_clock(&clock);
  std::multimap<uint64_t, uint32_t> asked;
  std::multimap<uint64_t, uint32_t> cancelled;
  g_asked = &asked;
  g_cancelled = &cancelled;
  OneLinkSet set;
  auto upper = std::make_shared<Upper>();
  CVpUdpt* link = set.create_udpt(kPeer, kPort, 2, 0);
  const uint32_t id = set.open_socket();
  set.set_handler(id, upper);
  set.socket_layer().attach_udpt(id, link);
  set.get_global_limit_rate_adp().set_rate(100000000);
  link->set_rate(100000000);

  const uint64_t key = link->key();
  Reader in{data, size};
  while (in.more() && (link = set.find_udpt(key)) != nullptr) {
    switch (in.byte() % 7) {
    case 0: {
      const size_t length = in.byte() * 6u;
      const uint8_t scramble = in.byte();
      std::vector<uint8_t> body;
      while (body.size() < length && in.more()) body.push_back(in.byte());
      auto packet = CVmUpdtObserver::decode(body.data(), kPort, kPeer, static_cast<int>(body.size()), scramble);
      if (packet) link->on_rcv(std::move(packet));
      break;
    }
    case 1:
      clock.advance(in.byte() * 10);
      set.run_pass();
      cancelled.clear();
      break;
    case 2:
    case 3:
    case 5: {
      const uint8_t op = data[in.at - 1] % 7;
      const uint32_t piece = in.byte() % 4;
      const uint32_t offset = (in.byte() % 4) * 16384u;
      const uint32_t length = small_length(in.byte());
      if (op == 5) {
        link->cancel(piece, offset, length);
        const auto [from, to] = asked.equal_range(get_subpiece_idx(piece, offset));
        for (auto it = from; it != to; ++it) cancelled.emplace(it->first, it->second);
        asked.erase(from, to);
        break;
      }
      auto unit = std::make_unique<CVpPerIOPkt>();
      unit->node.type = op == 2 ? 6 : 7;
      unit->node.set_w(0, piece);
      unit->node.set_w(1, offset);
      unit->node.set_w(2, length);
      if (op == 3) {
        unit->node.extra = in.byte() % 3;
        unit->node.set_payload(std::vector<uint8_t>(length, 0x33));
      } else {
        asked.emplace(get_subpiece_idx(piece, offset), length);
      }
      link->post(std::move(unit), udpt::kPostSend);
      break;
    }
    case 4:
      link->post(std::make_unique<CVpPerIOPkt>(), udpt::kPostRecv);
      break;
    case 6: {
      const uint32_t piece = in.byte() % 4;
      const uint32_t offset = (in.byte() % 4) * 16384u;
      const int32_t got = link->rcv_quantity(piece, offset);
      if (got == -1) break;
      // Pending: asked and not returned, with at most the length of one of the asks.
      uint32_t longest = 0;
      for (auto [it, end] = asked.equal_range(get_subpiece_idx(piece, offset)); it != end; ++it)
        longest = std::max(longest, it->second);
      if (got < 0 || longest == 0 || static_cast<uint32_t>(got) > longest) std::abort();
      break;
    }
    }
  }
  g_asked = nullptr;
  g_cancelled = nullptr;
  VM::set_clock(nullptr);
  return 0;
}
