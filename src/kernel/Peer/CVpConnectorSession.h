#pragma once
// CVpConnectorSession: the NAT-session connector that sits in front of a
// reliable-UDP connector when the candidate is behind a NAT a plain connect
// cannot cross. It asks the NAT session layer for a traversal session; once
// the session is established the reliable-UDP connector (its child) gets the
// port the NAT opened and is started. Destroying it closes the session.
//
// Threads: the kernel thread-pool thread (the session layer reports on it).

#include <cstdint>

#include "kernel/Peer/CVpConnector.h"
#include "kernel/Peer/VmNatSessionSink.h"

class CVpConnectorSession : public CVpConnector, public VM::nat_session_sink {
public:
  // `port`: the candidate's UDP port, network byte order.
  CVpConnectorSession(const VP_PEER_LINK_NODE& node, uint16_t port, const VM::peer& info_hash);
  ~CVpConnectorSession() override;

  // --- CVpConnector ---
  void mark_established() override { m_established = true; }
  // Starts the session: state 1, or 4 when the layer refused. 0.
  int32_t start() override;
  bool is_connected() override { return m_established; }
  // Starts the reliable-UDP connector: state 6, or 9 when it cannot start.
  int32_t on_connected() override;
  // State 9, the session closed, and the whole chain from the parent (or
  // from here, at the top) down failed for good, so its reliable-UDP
  // connector never starts. -1.
  int32_t on_fail() override;

  // --- VM::nat_session_sink ---
  VM::nataddr remote_nataddr() override;
  void on_traversal_failed(int64_t) override { set_state(kFailed); }
  void on_traversal_succeeded(const sockaddr_in& remote, int64_t remote_nat_type) override;

private:
  bool m_established = false;
};
