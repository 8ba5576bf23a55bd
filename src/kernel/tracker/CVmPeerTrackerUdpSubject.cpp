/*
 * Wraps the shared datagram socket: open() must succeed before send() or receive() does anything,
 * and received datagrams go straight to the worker with their sender's address. Poco exceptions
 * are caught here, so callers see a false, a zero or an early end of receiving.
 */
#include "kernel/tracker/CVmPeerTrackerUdpSubject.h"

#include <arpa/inet.h>

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>

#include "kernel/common/VmNet.h"
#include "kernel/tracker/CVmPeerTrackerWorkerImp.h"

namespace ptv {
namespace {
constexpr int kSendBuffer = 524288;
}

bool CVmPeerTrackerUdpSubject::open() {
  try {
    m_socket = Poco::Net::DatagramSocket(Poco::Net::SocketAddress::IPv4);
    m_socket.setReuseAddress(true);
    m_socket.bind(Poco::Net::SocketAddress("0.0.0.0", 0), true);
    m_socket.setSendBufferSize(kSendBuffer);
    m_socket.setReceiveBufferSize(static_cast<int>(kBufferSize));
    m_socket.setBlocking(false);
    // Set last, so a failure in any step above leaves the subject closed.
    m_open = true;
  } catch (const Poco::Exception&) {
    m_open = false;
  }
  return m_open;
}

bool CVmPeerTrackerUdpSubject::send(const std::string& bytes, uint32_t ip, uint16_t port) {
  if (!m_open || bytes.empty()) return false;
  try {
    return m_socket.sendTo(bytes.data(), static_cast<int>(bytes.size()),
                           Poco::Net::SocketAddress(ip_to_string(ip), port)) ==
           static_cast<int>(bytes.size());
  } catch (const Poco::Exception&) {
    return false;
  }
}

void CVmPeerTrackerUdpSubject::receive(size_t max_datagrams) {
  if (!m_open) return;
  try {
    // Skipped datagrams count towards the limit too, which bounds the work of one call.
    for (size_t i = 0; i < max_datagrams && m_socket.available() > 0; ++i) {
      Poco::Net::SocketAddress from;
      const int n = m_socket.receiveFrom(m_buffer, static_cast<int>(sizeof(m_buffer)), from);
      // The cast below is valid for IPv4 addresses only.
      if (n <= 0 || from.family() != Poco::Net::SocketAddress::IPv4) continue;
      const auto* sin = reinterpret_cast<const sockaddr_in*>(from.addr());
      // The address is passed in network order, the port in host order.
      m_imp->on_datagram(m_buffer, static_cast<size_t>(n), sin->sin_addr.s_addr, from.port());
    }
  } catch (const Poco::Exception&) {
    // Ends receiving for this step.
  }
}

uint16_t CVmPeerTrackerUdpSubject::local_port() const {
  if (!m_open) return 0;
  try {
    return m_socket.address().port();
  } catch (const Poco::Exception&) {
    return 0;
  }
}

} // namespace ptv
