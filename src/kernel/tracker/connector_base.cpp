/*
 * Maps the outcomes of the non-blocking socket helpers to a byte count, 0 or -1, and keeps the
 * cause in one process-wide word. connect must succeed before send or recv can do anything, since
 * both refuse a missing descriptor. Success does not clear the word, so callers look at the result
 * first and read the word only after a failure.
 */
#include "kernel/tracker/connector_base.h"

#include "kernel/tracker/VmNbSocket.h"

namespace tracker_common {
namespace {
uint32_t g_connector_base_last_error = 0; // tracker client thread only
}

uint32_t tracker_last_error() { return g_connector_base_last_error; }
void tracker_set_last_error(uint32_t code) { g_connector_base_last_error = code; }

std::unique_ptr<connector_base> connector_base::create(int transport, uint32_t ip, uint16_t port) {
  std::unique_ptr<connector_base> made;
  if (transport == kTransportStream) made = std::make_unique<connector_tcp>();
  if (transport == kTransportDatagram) made = std::make_unique<connector_udp>();
  // Only the address is recorded; no socket is opened until connect. A transport other than 0 or 1
  // leaves the pointer null.
  if (made) {
    made->m_ip = ip;
    made->m_port = port;
  }
  return made;
}

int connector_base::connect(uint32_t ip, uint16_t port) {
  m_ip = ip;
  m_port = port;
  if (m_fd) {
    // Noted but not fatal: the reconnect goes on, and when it succeeds the result is 0 while the
    // word still holds kErrStillOpen.
    tracker_set_last_error(kErrStillOpen);
    m_fd.reset();
  }
  const auto kind = m_transport == kTransportStream ? VM::NbTransport::kStream : VM::NbTransport::kDatagram;
  switch (VM::nb_connect(m_fd, kind, ip, port)) {
  case VM::NbStatus::kOk:
    return 0;
  case VM::NbStatus::kSocketFailed:
    tracker_set_last_error(kErrSocket);
    return -1;
  case VM::NbStatus::kNonblockFailed:
    tracker_set_last_error(kErrNonblock);
    return -1;
  default:
    tracker_set_last_error(kErrConnect);
    return -1;
  }
}

int connector_base::send(const void* data, size_t length) {
  if (!m_fd || data == nullptr || length == 0) {
    tracker_set_last_error(kErrSendArgs);
    return -1;
  }
  int count = 0;
  switch (VM::nb_send(m_fd.get(), data, length, count)) {
  case VM::NbStatus::kOk:
    return count;
  case VM::NbStatus::kNotReady:
    // The 0 tells the caller to try again later, yet the word does change here, unlike the
    // not-ready case in recv.
    tracker_set_last_error(kErrNotWritable);
    return 0;
  case VM::NbStatus::kPollError:
    tracker_set_last_error(kErrNotWritable);
    return -1;
  case VM::NbStatus::kInProgress:
    return -1; // send()'s own answer, with no error code of ours
  default: // a real error, and would-block too
    tracker_set_last_error(kErrSend);
    return -1;
  }
}

int connector_base::recv(void* buffer, size_t size) {
  if (!m_fd || buffer == nullptr) {
    tracker_set_last_error(kErrRecvArgs);
    return -1;
  }
  int count = 0;
  switch (VM::nb_recv(m_fd.get(), buffer, size, count)) {
  case VM::NbStatus::kOk:
    return count;
  case VM::NbStatus::kNotReady:
    return 0;
  case VM::NbStatus::kPollError:
    tracker_set_last_error(kErrRecvSocket);
    return -1;
  default:
    tracker_set_last_error(kErrRecv);
    return -1;
  }
}

int connector_base::close() {
  // The stored address stays, so ip() and port() still answer afterwards.
  m_fd.reset();
  return 0;
}

} // namespace tracker_common
