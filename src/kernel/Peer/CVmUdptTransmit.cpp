/*
 * Carries one peer connection over reliable UDP, translating between nodes and protocol frames.
 * Outgoing units are encoded where needed and handed to the facade; completions return through
 * on_complete, which queues received units until recv_pkt collects them. Each successful receive
 * posts a replacement, so the number of waiting buffers stays level. The mutex guards the receive
 * queue and the protocol object, which sending and receiving share, and is released before the
 * facade is called.
 */
#include "kernel/Peer/CVmUdptTransmit.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "foundation/VmFormat.h"
#include "kernel/udpt/VmUdptSettings.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int32_t kUdptTransmitTypeRequest = 6;
constexpr int32_t kTypePiece = 7;
constexpr int32_t kTypeCancel = 10;

std::string dotted(const sockaddr_in& address) {
  // Zero-filled, so a failed conversion gives an empty string.
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}
} // namespace

CVmUdptTransmit::CVmUdptTransmit(std::unique_ptr<IProtocol> protocol, udpt_facade& facade)
    : m_facade(facade), m_protocol(std::move(protocol)) {
  m_remote.sin_family = AF_INET;
}

CVmUdptTransmit::~CVmUdptTransmit() {
  std::lock_guard lock(m_mutex);
  m_received.clear();
}

std::shared_ptr<CVmUdptTransmit> make_udpt_transmit(std::unique_ptr<IProtocol> protocol,
                                                    udpt_facade& facade) {
  return std::make_shared<CVmUdptTransmit>(std::move(protocol), facade);
}

// Does the same as make_udpt_transmit but returns the base type, for callers that do not need the
// concrete class.
std::shared_ptr<CVmPerHandlePkt> create_udpt_transmit(std::unique_ptr<IProtocol> protocol,
                                                      udpt_facade& facade) {
  return make_udpt_transmit(std::move(protocol), facade);
}

int CVmUdptTransmit::open() {
  set_socket_id(static_cast<int32_t>(m_facade.open()));
  return 0;
}

int CVmUdptTransmit::set_handler() { return m_facade.set_handler(socket_id(), shared_from_this()); }

int CVmUdptTransmit::send(std::unique_ptr<CVpPerIOPkt> unit) {
  if (!unit) return -1;
  unit->operation = CVpPerIOPkt::kSend;
  CVmNode& node = unit->node;
  // Requests, pieces and cancels go to the facade as nodes, unencoded; other types are turned into
  // a frame here.
  if (node.type != kUdptTransmitTypeRequest && node.type != kTypePiece &&
      node.type != kTypeCancel) {
    std::lock_guard lock(m_mutex);
    if (!m_protocol) return -1;
    int32_t length = 0;
    // The first pass has no buffer and only yields the frame length; the second writes the frame.
    m_protocol->encode(node, nullptr, length);
    if (length <= 0) return 0; // the dialect sends nothing for this type
    // A payload that already has the frame's length is taken as encoded and sent unchanged.
    if (length != node.payload_len()) {
      std::vector<uint8_t> frame(static_cast<size_t>(length));
      if (m_protocol->encode(node, frame.data(), length) <= 0) return 0;
      frame.resize(static_cast<size_t>(length));
      node.set_payload(std::move(frame));
    }
  }
  if (node.type == kTypeCancel) return m_facade.cancel(shared_from_this(), std::move(unit));
  return m_facade.send(shared_from_this(), std::move(unit));
}

int CVmUdptTransmit::post_receive(std::unique_ptr<CVpPerIOPkt> unit) {
  unit->operation = CVpPerIOPkt::kReceive;
  if (dump_enabled(kDumpUdpt)) {
    char address[32] = {};
    // The pointer is formatted here because the unit is moved away at the end of the method.
    std::snprintf(address, sizeof address, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(unit.get())));
    dump_write(kDumpUdpt, VM::format("|udpt transmit (post_recv)|CVpPerIOPkt=%1%|", address));
  }
  return m_facade.recv(shared_from_this(), std::move(unit));
}

int CVmUdptTransmit::connect(std::unique_ptr<CVpPerIOPkt> unit) {
  // Set before the facade call, so that a completion arriving during the call can clear it without
  // being overwritten.
  m_connecting = 1;
  unit->operation = CVpPerIOPkt::kConnect;
  // Kept because the unit is moved away and the failure logs still need the remote's address.
  m_remote = unit->address;
  return m_facade.connect(shared_from_this(), std::move(unit));
}

void CVmUdptTransmit::on_complete(std::unique_ptr<CVpPerIOPkt> unit) {
  if (!unit) return;
  switch (unit->operation) {
  case CVpPerIOPkt::kReceive: {
    if (unit->error != 0) {
      // No new receive is posted after an error, so this buffer's chain of receives ends here.
      m_status = kFailed;
      return;
    }
    {
      std::lock_guard lock(m_mutex);
      // Type -1 marks a unit whose payload is still raw bytes. They are taken out and the node
      // emptied before decode fills it again from them.
      if (unit->node.type == -1) {
        const std::vector<uint8_t> raw = unit->node.take_payload();
        unit->node.clear_payload();
        unit->node.set_payload_len(0);
        // Delivered whatever decode answers: the peer layer judges the node.
        if (m_protocol && !raw.empty())
          m_protocol->decode(unit->node, raw.data(), static_cast<int32_t>(raw.size()));
      }
      m_received.push_back(std::move(unit));
    }
    // Posted after the lock scope has closed: the mutex is not recursive, so a completion running
    // inside this call would otherwise deadlock.
    post_receive(std::make_unique<CVpPerIOPkt>());
    return;
  }
  case CVpPerIOPkt::kSend:
    if (unit->error != 0) {
      m_status = kFailed;
      if (dump_enabled(kDumpUdpt)) {
        dump_write(kDumpUdpt, VM::format("|udpt transmit (send)|error=%1%|ip=%2%|", unit->error,
                                         dotted(m_remote)));
      }
    }
    return;
  case CVpPerIOPkt::kConnect:
    m_connecting = 0;
    if (unit->error != 0) {
      if (dump_enabled(kDumpUdpt)) {
        dump_write(kDumpUdpt, VM::format("|udpt transmit (connect)|error=%1%|ip=%2%|", unit->error,
                                         dotted(m_remote)));
      }
      m_status = kFailed;
      // The failed connection goes with its socket: left in the connection
      // set it would refuse every later connect to that peer (and take the
      // peer's own SYNs for repeats) for as long as the kernel runs.
      close();
      return;
    }
    m_status = kUsable;
    // The connect unit is reused as the first receive buffer, and post_extra_receives supplies the
    // rest.
    post_receive(std::move(unit));
    post_extra_receives();
    return;
  default:
    return;
  }
}

void CVmUdptTransmit::post_extra_receives() {
  // Each posted buffer carries one message, request or finished sub-piece up
  // per tick of the connection.
  for (int32_t extra = 1; extra < udpt::receive_buffers(); ++extra)
    post_receive(std::make_unique<CVpPerIOPkt>());
}

int32_t CVmUdptTransmit::recv_pkt(Units& out) {
  std::lock_guard lock(m_mutex);
  // The splice moves the whole queue to the end of out in arrival order without copying units. It
  // does not wait, and an empty queue leaves out unchanged.
  out.splice(out.end(), m_received);
  return 0;
}

void CVmUdptTransmit::close() {
  // Once, even when two threads close together: a socket id given back may
  // be handed to another socket.
  const int32_t id = take_socket_id();
  if (id == -1) return;
  m_facade.close(id);
}

// The order is fixed: open supplies the socket id that set_handler binds, and the handler must be
// in place before connect can complete. A result of 0 means the connect was started; its outcome
// arrives later in on_complete.
int32_t CVmUdptTransmit::build_active_session(std::unique_ptr<CVpPerIOPkt> unit) {
  if (!unit) return -1;
  open();
  if (set_handler() != 0) return -1;
  return connect(std::move(unit)) == 0 ? 0 : -1;
}

int32_t CVmUdptTransmit::query_rcv_quantity(int32_t piece, int32_t offset) {
  return m_facade.query_rcv_quantity(socket_id(), piece, offset);
}
