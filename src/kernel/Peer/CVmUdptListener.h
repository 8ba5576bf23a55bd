#pragma once
// CVmUdptListener: accepts reliable-UDP connections on a listening
// reliable-UDP socket. For every accepted connection it makes a transmit
// with the own dialect, delivers the remote's handshake (the connection's
// first message) as the transmit's first received unit and announces the
// connection (kind 2) to its listener set. Exactly one accept is posted at
// all times after listen().
//
// An accepted connection whose first message is too short to carry the
// info hash and peer id (68 bytes) is closed without an announcement.
//
// Owned by the listener set through std::shared_ptr; it points back at the
// set (not owned, the set outlives it). Threads: listen on the pool thread;
// on_complete on the reliable-UDP thread.

#include <cstdint>
#include <memory>

#include "kernel/Peer/IListener.h"
#include "kernel/Peer/VpUdptFacade.h"
#include "kernel/netasio/CVmPerHandleMsg.h"
#include "kernel/udpt/CVmUdptHandler.h"

class CVmListeners;

class CVmUdptListener : public IListener, public CVmUdptHandler {
public:
  static constexpr size_t kHandshakeIdsEnd = 68;
  static constexpr uint16_t kNoTcpPort = 65535;

  CVmUdptListener(CVmListeners* owner, udpt_facade& facade);

  int32_t run() override { return 0; }
  // Opens the socket, binds this handler and posts the first accept; 0.
  // The address is not used.
  int32_t listen(const sockaddr_in& local) override;

  int open() override;
  int set_handler() override;
  // A failed accept is posted again with the same unit; a good one is
  // taken by on_accept.
  void on_complete(std::unique_ptr<CVpPerIOPkt> unit) override;
  int post_accept(std::unique_ptr<CVpPerIOPkt> unit);
  void on_accept(std::unique_ptr<CVpPerIOPkt> unit);
  int repost_accept(std::unique_ptr<CVpPerIOPkt> unit) { return post_accept(std::move(unit)); }

private:
  CVmListeners* m_owner; // not owned
  udpt_facade& m_facade;
};

// The announcement of an accepted connection: peer id from handshake bytes
// 48-67, info hash from bytes 28-47, kind 2. REQUIRES: length >= 68.
std::unique_ptr<CVmPerHandleMsg> build_msg(const uint8_t* handshake, size_t length,
                                           std::shared_ptr<CVmPerHandlePkt> handler);
