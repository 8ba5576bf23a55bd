#pragma once
// The connecting side's set-up: SYN on the first tick, again after more than
// 1000 and a further 2000 ms, failure after a further 4000 ms. The result
// (0 or -1) goes to the socket layer as a connect completion.
//
// Crossing attempts: when the peer connects to this side at the same moment,
// its SYN reaches a connection that is itself waiting for an ACK (there is
// one connection per peer address, so no answering connection can be made
// beside it). The session then also answers that SYN, as the connected-to
// side would, and stops sending SYNs of its own; it is established by
// whichever exchange completes first: the peer's ACK for our SYN, or the
// peer's final ACK for the SYN we answered. Both sides see their connect
// succeed over the one connection, so neither retries.

#include "kernel/udpt/CVpUdptBuildSession.h"

class CVpUdptInitiative : public CVpUdptBuildSession {
public:
  CVpUdptInitiative(uint32_t address, uint16_t port);
  int32_t on_timer() override;
  void on_packet(std::unique_ptr<CVpPacket> packet) override;

  // True once a SYN of the peer crossed this side's attempt.
  bool crossed() const { return m_crossed; }

private:
  void send_syn();
  void send_ack(uint32_t number);
  void answer_crossing_syn(uint32_t syn);
  void on_ack(uint32_t number);

  bool m_crossed = false;
  // The number the peer's final ACK for the SYN we answered must carry;
  // each probe moves it on by one, as on a connected-to side.
  uint32_t m_cross_expected = 0;
};
