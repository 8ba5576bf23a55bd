/*
 * Sends each message at once as a datagram through the worker's shared socket; the sequence
 * advances even if sending fails.
 */
#include "kernel/tracker/CVmPeerTrackerUdpHandler.h"

#include "kernel/tracker/CVmPeerTrackerWorkerImp.h"

namespace ptv {

void CVmPeerTrackerUdpHandler::connect() {
  CVmPeerTrackerHandler::connect();
  dump("|udp connect|" + where());
}

void CVmPeerTrackerUdpHandler::send(const ptv_command_data& command) {
  ++m_sequence;
  m_imp->subject().send(encode_ptv_message(command), ip(), port());
}

} // namespace ptv
