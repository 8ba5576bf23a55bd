/*
 * Runs a NAT traversal session as the first link of a chain: start() opens it for the candidate's
 * peer id with this object as the sink, the sink callbacks record the result, and on_connected()
 * or on_fail() then starts the child or fails the chain.
 */
#include "kernel/Peer/CVpConnectorSession.h"

#include <arpa/inet.h>

#include "foundation/VmClock.h"

CVpConnectorSession::CVpConnectorSession(const VP_PEER_LINK_NODE& node, uint16_t port, const VM::peer& info_hash)
    : CVpConnector(node, port, info_hash) {}

CVpConnectorSession::~CVpConnectorSession() { connector_nat_close(link_node().peer.id.as_peer()); }

int32_t CVpConnectorSession::start() {
  m_last_attempt = now_ms();
  const bool started = connector_nat_connect(link_node().peer.id.as_peer(), VM::peer(), this);
  set_state(started ? kConnecting : kFailed);
  return 0;
}

int32_t CVpConnectorSession::on_connected() { return start_fallback(); }

int32_t CVpConnectorSession::on_fail() {
  set_state(kFailedForGood);
  connector_nat_close(link_node().peer.id.as_peer());
  // The whole chain fails for good: from the parent down, or from here.
  fail_chain(parent() != nullptr ? *parent() : *this);
  return -1;
}

VM::nataddr CVpConnectorSession::remote_nataddr() {
  VM::nataddr info;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = port();
  address.sin_addr.s_addr = htonl(link_node().peer.public_ip);
  info.set_public_address(address);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  info.set_local_address(local);
  info.set_type(link_node().peer.nat_type);
  return info;
}

void CVpConnectorSession::on_traversal_succeeded(const sockaddr_in& remote, int64_t) {
  mark_established();
  // Both ports are in network byte order, so the value is passed on unconverted. It must reach the
  // child before on_connected() starts it.
  if (child() != nullptr) child()->set_remote_udp_port_by_nat_session(remote.sin_port);
}
