#pragma once
// The completion-driven UDP handler (kind 2): the duties of the reactor
// handler carried out with asynchronous socket operations on the process's
// I/O service (CVmAsioService). It binds to the any-address, keeps exactly
// one receive outstanding, makes every send an operation of its own, and
// asks the network status indicator for a handler restart (status value
// 100) when a receive fails with an error that is neither tolerated (reset,
// refused) nor shutdown-like (shut down, bad descriptor, cancelled).
//
// Ownership: shared; every pending operation holds the handler, so it lives
// until its last completion. Threads: send/stop from any thread; the socket
// is only touched on the I/O service's thread (bind excepted, which runs
// before any operation is pending), so callers never race a completion.

#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <list>
#include <memory>
#include <system_error>

#include "kernel/netasio/CVmUdpHandler.h"

class CVmUdpData;

class CVmAsioUdpHandler : public CVmUdpHandler, public std::enable_shared_from_this<CVmAsioUdpHandler> {
public:
  // Bind tries, as many as the reactor kind makes. Not endless: a socket that
  // failed to open fails every bind, and the retries run under the factory's
  // lock, so an endless loop would hang every sender on the port and the
  // kernel's start with it.
  static constexpr int kBindAttempts = 11;

  CVmAsioUdpHandler();
  ~CVmAsioUdpHandler() override;

  // Starts one asynchronous receive into the record's body.
  int post_receive(CVmUdpData& record) override;
  // Takes the record and sends its data string to its endpoint. 0.
  int send(std::unique_ptr<CVmUdpData> record) override;
  // Binds to the any-address with the record's port (advancing the port
  // while it is taken, at most 11 attempts) and starts receiving. 0 or -1.
  int bind(sockaddr_in& address) override;
  // Makes the socket on the I/O service. 0.
  int create_socket() override;
  int close() override { return 0; }
  // Shuts the socket down and closes it: the receive ends without a
  // restart request. 0.
  int stop() override;

  // A completed operation (public so tests can feed errors). `error` holds
  // a system error number (0 = success).
  void on_complete(int error, size_t bytes, CVmUdpData* record);

  int receiving_records() const { return static_cast<int>(m_receiving.size()); }
  uint16_t bound_port() const { return m_bound_port.load(); } // host order

private:
  void start_receive(CVmUdpData* record);

  std::list<std::unique_ptr<CVmUdpData>> m_receiving; // made at bind; then the I/O thread
  std::unique_ptr<boost::asio::ip::udp::socket> m_socket;
  boost::asio::ip::udp::endpoint m_source; // sender of the receive outstanding
  std::atomic<bool> m_stopped{false};
  std::atomic<uint16_t> m_bound_port{0};
};
