/*
 * Connects an HTTP peer to its task and turns its address into text for logs and displays.
 */
#include "kernel/source/CVmHttpPeerBase.h"

#include <arpa/inet.h>

#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "kernel/Peer/CVmPeerTaskInterface.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/common/VmNet.h"
#include "kernel/source/IVmHttpPeerTask.h"

// A dynamic_cast of null gives null, so passing nullptr clears all three pointers. A task without
// one of the faces leaves that pointer null.
void CVmHttpPeerBase::attach_task(CVmPeerTaskInterface* task) {
  m_grid = task;
  m_peer_task = dynamic_cast<IVmPeerTask*>(task);
  m_http_task = dynamic_cast<IVmHttpPeerTask*>(task);
}

std::string CVmHttpPeerBase::address_text() const { return ip_to_string(htonl(m_link_node.peer.public_ip)); }

std::wstring CVmHttpPeerBase::to_string() { return string_to_wstring(to_text()); }

std::string CVmHttpPeerBase::to_text() {
  return VM::format("ip:%1%,tcp port:%2%,udp port:%3%", address_text(), m_link_node.peer.tcp_port, 65535);
}

std::string CVmHttpPeerBase::to_short_text() { return VM::format("%1%", address_text()); }
