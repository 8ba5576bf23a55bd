/*
 * Carries the messages of the base handler over non-blocking TCP. send() only opens a fresh
 * connection and queues the message; run() takes the base step, then writes the queue and reads
 * once, so bytes received now become a reply for the next step. The send queue outlives
 * connections, while the receive buffer belongs to one connection.
 */
#include "kernel/tracker/CVmPeerTrackerTcpHandler.h"

#include <arpa/inet.h>

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>

#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"

namespace ptv {
namespace {
constexpr int kSocketBuffer = 1500;
}

void CVmPeerTrackerTcpHandler::send(const ptv_command_data& command) {
  ++m_sequence;
  open_connection();
  m_send_queue.push_back(command);
}

void CVmPeerTrackerTcpHandler::open_connection() {
  m_socket.reset();
  // Half a reply from the old connection would spoil the decoding of what the new one delivers.
  m_receive_buffer.clear();
  try {
    auto socket = std::make_unique<Poco::Net::StreamSocket>(Poco::Net::SocketAddress::IPv4);
    socket->setSendBufferSize(kSocketBuffer);
    socket->setReceiveBufferSize(kSocketBuffer);
    socket->connectNB(Poco::Net::SocketAddress(ip_to_string(ip()), port()));
    // Stored only once the connect has started without an exception; otherwise m_socket stays null
    // and flush() and receive() return at once.
    m_socket = std::move(socket);
  } catch (const Poco::Exception&) {
    // The message stays queued; the next message opens a new connection.
  }
}

void CVmPeerTrackerTcpHandler::run() {
  CVmPeerTrackerHandler::run();
  flush();
  receive();
}

void CVmPeerTrackerTcpHandler::flush() {
  if (!m_socket || m_send_queue.empty()) return;
  try {
    // While the connection is still being set up the socket is not writable, so the queue waits
    // for a later step without blocking the worker.
    if (!m_socket->poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_WRITE)) return;
    while (!m_send_queue.empty()) {
      const std::string bytes = encode_ptv_message(m_send_queue.front());
      if (m_socket->sendBytes(bytes.data(), static_cast<int>(bytes.size())) !=
          static_cast<int>(bytes.size()))
        return;
      m_send_queue.pop_front();
    }
  } catch (const Poco::Exception&) {
    // The rest stays queued for the next connection.
  }
}

void CVmPeerTrackerTcpHandler::receive() {
  if (!m_socket) return;
  try {
    if (!m_socket->poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) return;
    uint8_t buffer[kReadSize];
    const int n = m_socket->receiveBytes(buffer, sizeof(buffer));
    if (n > 0) on_data(buffer, static_cast<size_t>(n));
    else m_socket.reset(); // closed by the server
  } catch (const Poco::Exception& e) {
    dump(VM::format("|tcp recv exception|%1%msg=%2%|", where(), e.displayText()));
    m_socket.reset();
  }
}

void CVmPeerTrackerTcpHandler::on_data(const uint8_t* data, size_t n) {
  m_receive_buffer.append(reinterpret_cast<const char*>(data), n);
  ptv_command_data reply;
  // A positive result is the number of bytes consumed, a negative one rejects the buffer, and zero
  // waits for more. With a 20-byte message, 12 bytes give zero; 10 more make 22, of which 20 are
  // erased and 2 stay.
  const int used = decode_ptv_message(reinterpret_cast<const uint8_t*>(m_receive_buffer.data()),
                                      m_receive_buffer.size(), reply);
  if (used > 0) {
    m_receive_buffer.erase(0, static_cast<size_t>(used));
    queue_reply(std::move(reply));
  } else if (used < 0 || m_receive_buffer.size() > kMaxBuffered) {
    m_receive_buffer.clear(); // nothing sensible can follow
  }
}

} // namespace ptv
