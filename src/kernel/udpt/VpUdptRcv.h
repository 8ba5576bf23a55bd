#pragma once
// CVpUdptRcv: the complete reliable-UDP connection. It dispatches received
// packets to their layers (adopting the extended form and scramble value of
// the peer), sends packets in the connection's form, and takes the upper
// layer's posts: receive buffers, sub-piece requests, sub-pieces to serve
// and control messages.

#include "kernel/udpt/CVpUdptSyn.h"

class CVpUdptRcv : public CVpUdptSyn {
public:
  // state 2 for a connection this side initiates, 1 for a peer-initiated
  // one; bit 0 of `extended` starts the connection in the extended form.
  CVpUdptRcv(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state, int32_t extended);

  int on_rcv(std::unique_ptr<CVpPacket> packet) override;
  int send(CVpPacket& packet) override;
  int post(std::unique_ptr<CVpPerIOPkt> unit, int operation) override;
};
