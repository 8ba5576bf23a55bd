#pragma once
// CVmPeerWithConnect: the second layer of the client-peer chain. It makes a
// peer usable where a connection owner is expected: the CVmPerHandlePkt
// operations that move data are passed on to the peer's transport. It also
// holds the request time-out handling and the request-pause test.
//
// REQUIRES: a transport is set (set_per_handle_pkt) before the data-moving
// operations are called; without one they answer -1 / nothing.
// Threads: the kernel thread-pool thread.

#include <memory>

#include "kernel/Peer/CVmPeer.h"

namespace velmorin {
// A new I/O unit whose node is a copy of `node` (payload included).
std::unique_ptr<CVpPerIOPkt> fill_io_pkt(const CVmNode& node);
// A new I/O unit that takes `node` over, payload included, without copying it.
std::unique_ptr<CVpPerIOPkt> fill_io_pkt(CVmNode&& node);
// A copy of every field of `node`, payload included.
CVmNode copy_node(const CVmNode& node);
} // namespace velmorin

class CVmPeerWithConnect : public CVmPeer {
public:
  static constexpr int32_t kErrorRequestTimeOut = 11;

  CVmPeerWithConnect() = default;

  int32_t execute() override;
  int32_t status() override;
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt> unit) override;
  int32_t recv_pkt(Units& out) override;
  // The packet handler's closing operation: the same body as on_closed.
  void close() override { on_closed(); }
  // The connection is gone: closes the transport.
  void on_closed() override;

  // The request pause of set_time_interval: 0 none, -1 without end, else
  // over once strictly more than the interval has passed since it was set.
  bool interval_elapsed() const;
  // The request in flight timed out: every request node goes back to the
  // task, the request counts restart, and the peer is paused (item 78,
  // default 15 s) or, for a media server or hm peer, closed with reason 11.
  int32_t handle_bit_time_out();
};
