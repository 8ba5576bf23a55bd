/*
 * Replaces the transports under a connector chain with recorders. FakeWorld::env returns an
 * environment whose two factories build a FakeTransport, preset its connect result and keep a
 * shared pointer to it, so a test can later look at the connect units, change the status or count
 * closes. request builds the input for a connect, and shape turns a chain into a short string to
 * compare. The environment's functions point back to the FakeWorld, which must therefore stay in
 * place and outlive their use.
 */
#pragma once
// Fakes shared by the connector and connector-set tests: a transport whose
// connect result and status the test sets, and an environment that makes
// such transports and remembers them.

#include <memory>
#include <string>
#include <vector>

#include "kernel/Peer/CVpConnector.h"
#include "kernel/Peer/CVpConnectorSession.h"
#include "kernel/common/VmPeerId.h"
#include "kernel/netasio/CVmPerHandlePkt.h"

namespace connector_test {

class FakeTransport : public CVmPerHandlePkt {
public:
  FakeTransport(int32_t type, bool has_protocol, CVmTcpTransmit::Mode mode)
      : m_type(type), m_has_protocol(has_protocol), m_mode(mode) {}
  int32_t execute() override { return m_status; }
  int32_t status() override { return m_status; }
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int32_t recv_pkt(Units&) override { return 0; }
  void close() override { ++m_closes; }
  int32_t link_type() override { return m_type; }
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt> unit) override {
    // Stores the unit and leaves m_status alone, so the test decides when the status changes after
    // a connect.
    m_connects.push_back(std::move(unit));
    return m_connect_result;
  }
  int32_t query_rcv_quantity(int32_t, int32_t) override { return 0; }
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return m_type; }

  const int32_t m_type;
  const bool m_has_protocol;
  const CVmTcpTransmit::Mode m_mode;
  // Reads m_type, which is set already because it is declared earlier; moving this line above it
  // would read an unset value. TCP starts at -2, any other type at 1.
  int32_t m_status = m_type == kLinkTcp ? -2 : 1;
  int32_t m_connect_result = 0;
  int m_closes = 0;
  std::vector<std::unique_ptr<CVpPerIOPkt>> m_connects;
};

struct FakeWorld {
  connector_env env() {
    connector_env e;
    e.settings = settings;
    e.make_tcp = [this](std::unique_ptr<IProtocol> protocol, CVmTcpTransmit::Mode mode) {
      auto t = std::make_shared<FakeTransport>(CVmPerHandlePkt::kLinkTcp, protocol != nullptr, mode);
      // Read when the transport is made, so a later change in FakeWorld reaches newer transports
      // only; net_type is read again at each query.
      t->m_connect_result = tcp_connect_result;
      tcp.push_back(t);
      return t;
    };
    e.make_udpt = [this](std::unique_ptr<IProtocol> protocol) {
      auto t = std::make_shared<FakeTransport>(CVmPerHandlePkt::kLinkUdpt, protocol != nullptr,
                                               CVmTcpTransmit::Mode::kFramed);
      t->m_connect_result = udpt_connect_result;
      udpt.push_back(t);
      return t;
    };
    e.udpt_local_address = [] {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(6699);
      a.sin_addr.s_addr = htonl(0xC0A80002);
      return a;
    };
    e.net_type = [this] { return net_type; };
    return e;
  }

  connector_settings settings;
  uint32_t net_type = 1;
  int32_t tcp_connect_result = 0;
  int32_t udpt_connect_result = 0;
  std::vector<std::shared_ptr<FakeTransport>> tcp;
  std::vector<std::shared_ptr<FakeTransport>> udpt;
};

inline peer_id_t traits_id(bool super_node, bool udpt, uint16_t version = 12) {
  const uint8_t mac[6] = {7, 7, 1, 2, 3, 4};
  peer_id_t id;
  id.set_mac(mac, 6).apply_random(1000, 2000, true, super_node).set_flag4(true).set_version(version);
  if (udpt) id.set_flag12();
  // Comes last so that the checksum covers the flags and version set above.
  id.update_checksum();
  return id;
}

inline link_node_with_ih request(bool super_node, bool udpt, uint16_t nat, int32_t source, uint32_t kind,
                                 uint8_t hash_byte = 1) {
  link_node_with_ih r;
  r.node.peer.id = traits_id(super_node, udpt);
  // hash_byte varies the address together with the hash: 1 gives 0x0A000002 and 2 gives
  // 0x0A000003, so requests with different hash bytes differ in both.
  r.node.peer.public_ip = 0x0A000001 + hash_byte;
  r.node.peer.tcp_port = 8000;
  r.node.peer.udp_port = 9000;
  r.node.peer.nat_type = nat;
  r.node.source = source;
  const uint8_t hash[20] = {hash_byte};
  r.info_hash = VM::peer(hash, 20);
  r.link_kind = kind;
  r.add = 1;
  return r;
}

// "tcp>session>udpt": the chain from the top down; "" for none.
inline std::string shape(const CVpConnector* c) {
  std::string out;
  for (; c != nullptr; c = c->child()) {
    if (!out.empty()) out += ">";
    if (dynamic_cast<const CVpConnectorSession*>(c) != nullptr) {
      out += "session";
    } else {
      auto* imp = dynamic_cast<const CVpConnectorImp*>(c);
      // A connector that is no CVpConnectorImp also reads "udpt", as does any transport type other
      // than TCP.
      out += imp != nullptr && imp->transport()->transmit_type() == CVmPerHandlePkt::kLinkTcp ? "tcp" : "udpt";
    }
  }
  return out;
}

} // namespace connector_test
