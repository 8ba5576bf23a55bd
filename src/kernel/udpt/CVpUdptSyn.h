#pragma once
// CVpUdptSyn: the layer that owns the connection's set-up session (an
// initiative for state 2, a passive one for state 1) and the connection's
// tick: set-up while below state 4, then control messages and the
// requesting and serving sides once established.

#include <memory>

#include "kernel/udpt/CVpUdptBuildSession.h"
#include "kernel/udpt/CVpUdptCtrlMsg.h"

class CVpUdptSyn : public CVpUdptCtrlMsg {
public:
  CVpUdptSyn(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state);
  ~CVpUdptSyn() override;

  int tick() override;
  const CVpUdptBuildSession& session() const { return *m_session; }

protected:
  void on_session_packet(std::unique_ptr<CVpPacket> packet);

private:
  std::unique_ptr<CVpUdptBuildSession> m_session;
};
