#pragma once
// The connecting side's set-up: SYN on the first tick, again after more than
// 1000 and a further 2000 ms, failure after a further 4000 ms. The result
// (0 or -1) goes to the socket layer as a connect completion.

#include "kernel/udpt/CVpUdptBuildSession.h"

class CVpUdptInitiative : public CVpUdptBuildSession {
public:
  CVpUdptInitiative(uint32_t address, uint16_t port);
  int32_t on_timer() override;
  void on_packet(std::unique_ptr<CVpPacket> packet) override;

private:
  void send_syn();
};
