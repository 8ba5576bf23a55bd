#pragma once
// The connected-to side's set-up: answers each SYN with an ACK, then waits
// for the initiator's final ACK, probing after more than 500, a further
// 1000 and a further 2000 ms and giving up (the connection is closed through
// the set, nothing reported upward) after a further 4000 ms.

#include "kernel/udpt/CVpUdptBuildSession.h"

class CVpUdptPassive : public CVpUdptBuildSession {
public:
  CVpUdptPassive(uint32_t address, uint16_t port);
  int32_t on_timer() override;
  void on_packet(std::unique_ptr<CVpPacket> packet) override;

private:
  void ack_syn(uint32_t syn);
};
