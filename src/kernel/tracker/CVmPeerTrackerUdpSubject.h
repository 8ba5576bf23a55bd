#pragma once
// The one UDP socket that every UDP peer-tracker handler sends from and the
// worker reads replies from. Non-blocking; read only while bytes are waiting.
// Used on the worker's thread only.

#include <Poco/Net/DatagramSocket.h>

#include <cstdint>
#include <string>

namespace ptv {

class CVmPeerTrackerWorkerImp;

class CVmPeerTrackerUdpSubject {
public:
  static constexpr size_t kBufferSize = 1500;

  explicit CVmPeerTrackerUdpSubject(CVmPeerTrackerWorkerImp* imp) : m_imp(imp) {}
  // Binds any address, port 0, with address reuse; false when the socket fails.
  bool open();
  // ip in network order, port in host order; false when not sent.
  bool send(const std::string& bytes, uint32_t ip, uint16_t port);
  // Up to max_datagrams datagrams while bytes are waiting, each to the imp.
  void receive(size_t max_datagrams);
  // The bound port, host order (0 when not open).
  uint16_t local_port() const;

private:
  Poco::Net::DatagramSocket m_socket;
  bool m_open = false;
  uint8_t m_buffer[kBufferSize] = {};
  CVmPeerTrackerWorkerImp* const m_imp;
};

} // namespace ptv
