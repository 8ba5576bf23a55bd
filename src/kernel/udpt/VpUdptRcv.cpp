/*
 * Stands between the network and the connection's layers, choosing the layer by command for
 * received packets and by node type for posted units. The two directions share m_extended: on_rcv
 * takes it from the peer's packets, and send stamps it on what goes out. Handlers take ownership
 * of what they are given.
 */
#include "kernel/udpt/VpUdptRcv.h"

#include "kernel/common/VmNet.h"
#include "kernel/udpt/CVpUdpts.h"
#include "kernel/udpt/VmUpdtObserver.h"

CVpUdptRcv::CVpUdptRcv(CVpUdpts& set, uint32_t address, uint16_t port, int32_t state,
                       int32_t extended)
    : CVpUdptSyn(set, address, port, state) {
  if ((extended & 1) != 0) m_extended = 1;
}

int CVpUdptRcv::on_rcv(std::unique_ptr<CVpPacket> packet) {
  if (!packet) return -1;
  udpt_dump("|recv udpt packet|ip=%1%|port=%2%|cmd=%3%|", udpt::dotted(m_address), m_port,
            packet->m_command);
  // Undoing the offset before the switch lets both forms share its cases: offset + 5 becomes 5 and
  // goes to on_mini_request. A scramble value of 0 returns later sends to the plain form, as send
  // tests for more than 0.
  if (packet->m_command > CVmUpdtObserver::kExtendedOffset) {
    m_extended = packet->m_scramble;
    packet->m_command -= CVmUpdtObserver::kExtendedOffset;
  }
  switch (packet->m_command) {
  case 1:
  case 2:
    on_session_packet(std::move(packet));
    break;
  case 3:
  case 4:
    on_control(std::move(packet));
    break;
  case 5:
    on_mini_request(std::move(packet));
    break;
  case 6:
    on_minipiece(std::move(packet));
    break;
  default:
    break;
  }
  return 0;
}

int CVpUdptRcv::send(CVpPacket& packet) {
  if (m_extended > 0) {
    // A stored packet sent again keeps its extended command.
    if (packet.m_command < CVmUpdtObserver::kExtendedOffset)
      packet.m_command += CVmUpdtObserver::kExtendedOffset;
    // Set on each send, so a stored packet sent again carries the value last taken from the peer.
    packet.m_scramble = m_extended;
  }
  return m_set.send_packet(packet);
}

int CVpUdptRcv::post(std::unique_ptr<CVpPerIOPkt> unit, int operation) {
  if (!unit) return 0;
  if (operation == udpt::kPostRecv) {
    m_recv_buffers.push_back(std::move(unit));
    return 0;
  }
  if (operation != udpt::kPostSend) return 0;
  // Every type other than a request or a piece counts as a control message.
  const int32_t type = unit->node.type;
  if (type == udpt::kNodeRequest) {
    udpt_dump("|uplayer post req msg|ip=%1%|port=%2%|ctl cmd=%3%|idx=%4%|ofs=%5%|",
              udpt::dotted(m_address), m_port, type, unit->node.w(0), unit->node.w(1));
    post_request(std::move(unit));
  } else if (type == udpt::kNodePiece) {
    udpt_dump("|uplayer post piece msg|ip=%1%|port=%2%|ctl cmd=%3%|idx=%4%|ofs=%5%|",
              udpt::dotted(m_address), m_port, type, unit->node.w(0), unit->node.w(1));
    post_piece(std::move(unit));
  } else {
    udpt_dump("|uplayer post ctl msg|ip=%1%|port=%2%|ctl cmd=%3%|", udpt::dotted(m_address), m_port,
              type);
    post_control(std::move(unit));
  }
  return 0;
}
