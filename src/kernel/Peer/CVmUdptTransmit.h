#pragma once
// CVmUdptTransmit: the connection object of a peer connection over reliable
// UDP. Towards the peer layer it is a CVmPerHandlePkt; towards the
// reliable-UDP socket layer a CVmUdptHandler: it posts connect, send,
// receive and cancel operations through a udpt_facade and takes their
// completions on the reliable-UDP thread. It encodes outgoing messages
// (requests, pieces and cancels travel unencoded: the transport carries
// them in its own commands), decodes incoming ones and keeps the received
// queue. One receive (udpt_receive_buffers) is outstanding from the first
// completed connect (or, accepted, from the handshake's delivery) on.
//
// Made by create_udpt_transmit (connectors) or by the reliable-UDP listener
// for an accepted connection; always owned by std::shared_ptr.
//
// Threads: on_complete on the reliable-UDP thread; the CVmPerHandlePkt
// operations on the peer layer's thread. Only the received queue is shared,
// under m_mutex; status and connecting are atomics.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kernel/Peer/VpUdptFacade.h"
#include "kernel/Protocol/IProtocol.h"
#include "kernel/netasio/CVmPerHandlePkt.h"
#include "kernel/udpt/CVmUdptHandler.h"

class CVmUdptTransmit : public CVmUdptHandler, public CVmPerHandlePkt {
public:
  static constexpr int32_t kCreated = 1;
  static constexpr int kDumpUdpt = 1;

  // Takes the protocol. REQUIRES: owned by a std::shared_ptr before any
  // operation is posted (the facade keeps references to it).
  CVmUdptTransmit(std::unique_ptr<IProtocol> protocol, udpt_facade& facade);
  ~CVmUdptTransmit() override;
  CVmUdptTransmit(const CVmUdptTransmit&) = delete;
  CVmUdptTransmit& operator=(const CVmUdptTransmit&) = delete;

  // --- CVmUdptHandler ---
  void on_complete(std::unique_ptr<CVpPerIOPkt> unit) override;
  int open() override;
  int set_handler() override;

  // Encodes (unless a request, piece or cancel) and posts the unit: a
  // cancel (type 10) as a cancel, anything else as a send. The facade's
  // result; 0 for a node the dialect has no message for (dropped).
  int send(std::unique_ptr<CVpPerIOPkt> unit);
  int post_receive(std::unique_ptr<CVpPerIOPkt> unit);
  int connect(std::unique_ptr<CVpPerIOPkt> unit);
  // Posts the receive buffers beyond the first that the setting
  // udpt_receive_buffers asks for; a connecting transmit does so when its
  // connect completes, the listener for an accepted one.
  void post_extra_receives();

  // --- CVmPerHandlePkt ---
  int32_t execute() override { return m_status.load(); }
  int32_t status() override { return m_status.load(); }
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt> unit) override { return send(std::move(unit)); }
  int32_t recv_pkt(Units& out) override;
  void close() override;
  int32_t link_type() override { return kLinkUdpt; }
  // open, set_handler, connect: 0 or -1.
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt> unit) override;
  int32_t query_rcv_quantity(int32_t piece, int32_t offset) override;
  uint16_t get_task_id() override { return static_cast<uint16_t>(task_id()); }
  int32_t transmit_type() override { return kLinkUdpt; }

  bool connecting() const { return m_connecting.load() != 0; }

private:
  udpt_facade& m_facade; // outlives the transmit
  std::mutex m_mutex;
  Units m_received; // guarded by m_mutex
  std::atomic<int32_t> m_status{kCreated};
  std::atomic<int32_t> m_connecting{0};
  // Encoded on the peer thread, decoded on the reliable-UDP thread; both
  // under m_mutex, since a codec serves one thread at a time.
  std::unique_ptr<IProtocol> m_protocol;
  sockaddr_in m_remote{}; // written by connect before the operation is posted
};

// A new transmit owning the protocol, shared-owned so that its handler part
// can hand references to itself to the facade.
std::shared_ptr<CVmPerHandlePkt> create_udpt_transmit(std::unique_ptr<IProtocol> protocol,
                                                      udpt_facade& facade = process_udpt_facade());
// The same, typed (the listener needs both faces).
std::shared_ptr<CVmUdptTransmit> make_udpt_transmit(std::unique_ptr<IProtocol> protocol,
                                                    udpt_facade& facade = process_udpt_facade());
