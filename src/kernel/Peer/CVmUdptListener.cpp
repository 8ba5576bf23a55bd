/*
 * Accepts incoming reliable-UDP connections and turns each into a transmit that the listener set
 * can use. After listen, control comes back through on_complete, which either retries a failed
 * accept or passes the unit to on_accept. There the handshake is fed to the new transmit as if it
 * had been received normally, and an announcement with the remote's address and ids goes to the
 * owner. Both ways out of on_accept post a fresh accept, which keeps the listener going.
 */
#include "kernel/Peer/CVmUdptListener.h"

#include <arpa/inet.h>

#include <atomic>
#include <utility>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/CVmListeners.h"
#include "kernel/Peer/CVmUdptTransmit.h"
#include "kernel/Protocol/CVmP2pProtocol.h"

namespace {
// The info hash fills the 20 bytes from 28 to 47 and the peer id the 20 from 48 to 67, which gives
// the 68-byte minimum.
constexpr size_t kInfoHashAt = 28;
constexpr size_t kPeerIdAt = 48;
} // namespace

CVmUdptListener::CVmUdptListener(CVmListeners* owner, udpt_facade& facade) : m_owner(owner), m_facade(facade) {}

int32_t CVmUdptListener::listen(const sockaddr_in&) {
  // The socket must be open before the handler is bound, since set_handler uses the stored socket
  // id. The listener must already be held by a std::shared_ptr, because shared_from_this needs
  // one.
  open();
  set_handler();
  post_accept(std::make_unique<CVpPerIOPkt>());
  return 0;
}

int CVmUdptListener::open() {
  set_socket_id(static_cast<int32_t>(m_facade.open()));
  return 0;
}

int CVmUdptListener::set_handler() { return m_facade.set_handler(socket_id(), shared_from_this()); }

int CVmUdptListener::post_accept(std::unique_ptr<CVpPerIOPkt> unit) {
  unit->operation = CVpPerIOPkt::kAccept;
  return m_facade.accept(shared_from_this(), std::move(unit));
}

void CVmUdptListener::on_complete(std::unique_ptr<CVpPerIOPkt> unit) {
  if (!unit) return;
  if (unit->error != 0) {
    // The unit is used again, so the old error is cleared before it goes back to the facade.
    unit->error = 0;
    repost_accept(std::move(unit));
    return;
  }
  on_accept(std::move(unit));
}

std::unique_ptr<CVmPerHandleMsg> build_msg(const uint8_t* handshake, size_t length,
                                           std::shared_ptr<CVmPerHandlePkt> handler) {
  VP_PEER_LINK_NODE node;
  VM::peer info_hash;
  if (length >= CVmUdptListener::kHandshakeIdsEnd) {
    node.peer.id = peer_id_t(handshake + kPeerIdAt, VM::peer::kSize);
    info_hash = VM::peer(handshake + kInfoHashAt, VM::peer::kSize);
  }
  return std::make_unique<CVmPerHandleMsg>(std::move(handler), std::move(node), info_hash,
                                           CVmPerHandleMsg::kAccepted);
}

void CVmUdptListener::on_accept(std::unique_ptr<CVpPerIOPkt> unit) {
  // Counted before the length check, so refused connections are included.
  global_info().udpt_passive_connect_add(1);
  const sockaddr_in from = unit->address;
  // Address and payload are copied here because the unit is moved into the transmit before the
  // announcement is built.
  const std::vector<uint8_t> handshake = unit->node.payload();
  std::shared_ptr<CVmUdptTransmit> transmit = make_udpt_transmit(std::make_unique<CVmP2pProtocol>(), m_facade);
  transmit->set_socket_id(static_cast<int32_t>(unit->socket_id));
  if (handshake.size() < kHandshakeIdsEnd) {
    // Nothing to file the connection under: refuse it.
    transmit->close();
    post_accept(std::make_unique<CVpPerIOPkt>());
    return;
  }
  // Relabelled as a receive so that the transmit's on_complete queues the handshake; doing this
  // before the extra receives are posted puts it first.
  unit->operation = CVpPerIOPkt::kReceive;
  transmit->on_complete(std::move(unit));
  transmit->post_extra_receives();
  transmit->set_handler();
  std::unique_ptr<CVmPerHandleMsg> message = build_msg(handshake.data(), handshake.size(), transmit);
  message->link_node.peer.public_ip = ntohl(from.sin_addr.s_addr);
  // The peer records keep host values.
  message->link_node.peer.udp_port = ntohs(from.sin_port);
  message->link_node.peer.tcp_port = kNoTcpPort;
  if (m_owner != nullptr) m_owner->post_msg(std::move(message));
  post_accept(std::make_unique<CVpPerIOPkt>());
}
