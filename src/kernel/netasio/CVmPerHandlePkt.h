#pragma once
// CVmPerHandlePkt: the interface of anything that owns one peer connection:
// the TCP and reliable-UDP transmits, and the peers, which forward to the
// transmit they hold. Held by std::shared_ptr; it lives as long as its last
// owner (the peer, a queued announcement, pending reliable-UDP completions).
// Units passed in or out change owner with the call.

#include <cstdint>
#include <list>
#include <memory>

#include "kernel/netasio/CVpPerIOPkt.h"

class CVmPerHandlePkt {
public:
  // status() values besides the transport's own not-yet-connected codes
  // (TCP -2, reliable UDP 1).
  static constexpr int32_t kUsable = 0;
  static constexpr int32_t kFailed = -1;
  // link_type() / transmit_type() values.
  static constexpr int32_t kLinkTcp = 1;
  static constexpr int32_t kLinkUdpt = 3;

  using Units = std::list<std::unique_ptr<CVpPerIOPkt>>;

  virtual ~CVmPerHandlePkt() = default;

  // One work pass of the connection; answers status().
  virtual int32_t execute() = 0;
  virtual int32_t status() = 0;
  // Takes a message to send.
  virtual int32_t send_pkt(std::unique_ptr<CVpPerIOPkt> unit) = 0;
  // Moves every received unit, in arrival order, to the back of `out`;
  // leaves `out` alone when nothing arrived.
  virtual int32_t recv_pkt(Units& out) = 0;
  virtual void close() = 0;
  virtual int32_t link_type() = 0;
  // Connects to the address in the unit (operation kConnect): 0 or -1.
  virtual int32_t build_active_session(std::unique_ptr<CVpPerIOPkt> unit) = 0;
  // How much of a requested sub-piece has arrived (reliable UDP); TCP 0.
  virtual int32_t query_rcv_quantity(int32_t index, int32_t offset) = 0;
  // 16-bit task id of the connection; TCP 0.
  virtual uint16_t get_task_id() = 0;
  // 1 TCP transmit, 3 reliable-UDP transmit, 0 a peer.
  virtual int32_t transmit_type() = 0;
};
