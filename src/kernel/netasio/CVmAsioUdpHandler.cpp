/*
 * Runs UDP traffic as asynchronous operations on the I/O service's thread. create_socket must
 * precede bind, which opens the socket, makes the one receive record and posts the first receive.
 * on_complete then passes each good datagram to on_received and posts the same record again, a
 * loop that ends on stop or on an error that is not tolerated. Sends are posted to the same thread
 * and also finish in on_complete, without touching that loop.
 */
#include "kernel/netasio/CVmAsioUdpHandler.h"

#include <arpa/inet.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>

#include "foundation/VmFormat.h"
#include "kernel/netasio/CVmAsioService.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmUdpData.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kLogReceiveError = 525;
constexpr int kDumpReceiveError = 29;
constexpr uint32_t kOperationSend = 2;
constexpr uint32_t kOperationReceive = 3;

using boost::asio::ip::udp;

// These errors concern a peer rather than the socket, so receiving goes on after them.
bool tolerated(int error) { return error == ECONNRESET || error == ECONNREFUSED || error == ENETRESET; }
bool shutdown_like(int error) { return error == ESHUTDOWN || error == EBADF || error == ECANCELED; }
} // namespace

CVmAsioUdpHandler::CVmAsioUdpHandler() = default;

CVmAsioUdpHandler::~CVmAsioUdpHandler() {
  // Pending operations hold a shared_ptr to the handler, so none can still be using a record when
  // this runs.
  m_receiving.clear();
  if (m_socket) {
    boost::system::error_code ignored;
    m_socket->close(ignored);
  }
}

int CVmAsioUdpHandler::create_socket() {
  m_socket = std::make_unique<udp::socket>(CVmAsioService::instance().io());
  return 0;
}

int CVmAsioUdpHandler::bind(sockaddr_in& address) {
  if (!m_socket) return -1;
  boost::system::error_code ec;
  m_socket->open(udp::v4(), ec); // an error shows at the bind
  bool bound = false;
  for (int attempt = 0; attempt < kBindAttempts && !bound; ++attempt) {
    m_socket->bind(udp::endpoint(udp::v4(), ntohs(address.sin_port)), ec);
    if (!ec) {
      bound = true;
    } else if (attempt + 1 < kBindAttempts) {
      // Counted in host order: starting from 8000, the 11 attempts cover 8000 to 8010. After 65535
      // the cast gives 0, which lets the system choose a port.
      address.sin_port = htons(static_cast<uint16_t>(ntohs(address.sin_port) + 1));
    }
  }
  if (!bound) return -1;
  const udp::endpoint local = m_socket->local_endpoint(ec);
  // Gives the caller the port really bound, which matters when port 0 was asked for.
  if (!ec) address.sin_port = htons(local.port());
  m_bound_port = ntohs(address.sin_port);
  m_receiving.push_back(std::make_unique<CVmUdpData>(CVmUdpData::kMaxBody));
  CVmUdpData* record = m_receiving.back().get();
  // Posted so that the first receive starts on the service thread. shared_from_this needs the
  // handler to be owned by a shared_ptr before bind is called.
  boost::asio::post(CVmAsioService::instance().io(),
                    [self = shared_from_this(), record] { self->post_receive(*record); });
  return 0;
}

int CVmAsioUdpHandler::post_receive(CVmUdpData& record) {
  record.m_operation = kOperationReceive;
  start_receive(&record);
  return 0;
}

void CVmAsioUdpHandler::start_receive(CVmUdpData* record) {
  // Also ends the receive loop: after stop, a re-post from on_complete returns here without
  // starting anything.
  if (!m_socket || !m_socket->is_open() || m_stopped) return;
  std::vector<uint8_t>& body = record->body();
  // One m_source is enough only because a single receive is outstanding; a second would overwrite
  // the first one's sender.
  m_socket->async_receive_from(boost::asio::buffer(body.data(), body.size()), m_source,
                               [self = shared_from_this(), record](const boost::system::error_code& ec,
                                                                   size_t bytes) {
                                 self->on_complete(ec.value(), bytes, record);
                               });
}

int CVmAsioUdpHandler::send(std::unique_ptr<CVmUdpData> record) {
  if (!record) return 0;
  record->m_operation = kOperationSend;
  // Shared between the posted function and the completion handler, because the data must stay
  // alive until the send has finished.
  std::shared_ptr<CVmUdpData> owned(std::move(record));
  boost::asio::post(CVmAsioService::instance().io(), [self = shared_from_this(), owned] {
    // stop may have closed the socket since the post. The datagram is then dropped, although send
    // has already returned 0, which means queued rather than sent.
    if (!self->m_socket || !self->m_socket->is_open()) return;
    const sockaddr_in& to = owned->address();
    const udp::endpoint destination(boost::asio::ip::address_v4(ntohl(to.sin_addr.s_addr)), ntohs(to.sin_port));
    self->m_socket->async_send_to(boost::asio::buffer(owned->m_data), destination,
                                  [self, owned](const boost::system::error_code& ec, size_t bytes) {
                                    self->on_complete(ec.value(), bytes, owned.get());
                                  });
  });
  return 0;
}

int CVmAsioUdpHandler::stop() {
  // Set right away on the caller's thread, so a datagram that completes before the posted close
  // runs is not delivered.
  m_stopped = true;
  boost::asio::post(CVmAsioService::instance().io(), [self = shared_from_this()] {
    if (!self->m_socket) return;
    boost::system::error_code ignored;
    self->m_socket->shutdown(udp::socket::shutdown_both, ignored);
    self->m_socket->close(ignored); // the pending receive ends as cancelled
  });
  return 0;
}

void CVmAsioUdpHandler::on_complete(int error, size_t bytes, CVmUdpData* record) {
  if (record == nullptr) return;
  record->m_length = static_cast<uint32_t>(bytes);
  // The reactor's traffic counters and activity stopwatches are the
  // reactor-driven handlers' alone: this handler touches neither.
  if (record->m_operation != kOperationReceive) return; // a send: its record goes with its operation
  if (error == 0 && !m_stopped) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(m_source.port());
    if (m_source.address().is_v4()) from.sin_addr.s_addr = htonl(m_source.address().to_v4().to_uint());
    // The sender is copied before the next receive is posted, since that one writes to m_source
    // again.
    record->set_address(from);
    on_received(record);
  }
  if (error == 0 || tolerated(error)) {
    record->reset();
    post_receive(*record);
    return;
  }
  if (log_enabled(kLogReceiveError)) log_write(kLogReceiveError, VM::format("%1%", error));
  if (dump_enabled(kDumpReceiveError)) dump_write(kDumpReceiveError, VM::format("handle_io_recv_err|value=%1%|", error));
  // No new receive is posted on this path. ECANCELED from a stop ends quietly, while ENOMEM on a
  // running handler asks for a restart.
  if (!shutdown_like(error) && !m_stopped) set_network_status(CVmNetworkStatusIndicator::kRestartRequest);
}
