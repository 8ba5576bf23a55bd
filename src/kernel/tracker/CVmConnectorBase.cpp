/*
 * Turns the status of non-blocking socket calls into the connectors' return values and a
 * last-error code. The TCP and UDP classes forward to these shared methods and differ only in the
 * protocol they pass. Connecting must come before sending or receiving, because an empty socket is
 * refused as a bad argument.
 */
#include "kernel/tracker/CVmConnectorBase.h"

#include "kernel/tracker/VmNbSocket.h"

namespace {
// Each failing step has its own code in the upper half of the word. Read through
// locator_last_error they are negative: 0x80030000 becomes -2147287040.
constexpr uint32_t kErrSocket = 0x80030000;
constexpr uint32_t kErrConnect = 0x80040000;
constexpr uint32_t kErrNonblock = 0x80050000;
constexpr uint32_t kErrSendArgs = 0x80060000;
constexpr uint32_t kErrSend = 0x80070000;
constexpr uint32_t kErrWritable = 0x80080000;
constexpr uint32_t kErrReceiveArgs = 0x80090000;
constexpr uint32_t kErrReceive = 0x800a0000;
constexpr uint32_t kErrReadable = 0x800b0000;

uint32_t g_last_error = 0; // locator thread only
} // namespace

int32_t locator_last_error() { return static_cast<int32_t>(g_last_error); }
void locator_set_last_error(uint32_t code) { g_last_error = code; }

int CVmConnectorBase::connect_as(int protocol, uint32_t ip, uint16_t port) {
  m_ip = ip;
  m_port = port;
  const auto kind = protocol == kTcp ? VM::NbTransport::kStream : VM::NbTransport::kDatagram;
  switch (VM::nb_connect(m_socket, kind, ip, port)) {
  case VM::NbStatus::kOk:
    return 0;
  case VM::NbStatus::kSocketFailed:
    locator_set_last_error(kErrSocket);
    return -1;
  case VM::NbStatus::kNonblockFailed:
    locator_set_last_error(kErrNonblock);
    return -1;
  default:
    locator_set_last_error(kErrConnect);
    return -1;
  }
}

int CVmConnectorBase::send_impl(const void* data, size_t length) {
  // A length of 0 is refused, because a result of 0 already means that the socket is not writable
  // yet.
  if (!m_socket || data == nullptr || length == 0) {
    locator_set_last_error(kErrSendArgs);
    return -1;
  }
  int count = 0;
  switch (VM::nb_send(m_socket.get(), data, length, count)) {
  case VM::NbStatus::kOk:
    return count;
  case VM::NbStatus::kNotReady:
    return 0;
  // A connect still under way gives -1 but leaves the last-error word as it was.
  case VM::NbStatus::kInProgress:
    return -1;
  case VM::NbStatus::kPollError:
    locator_set_last_error(kErrWritable);
    return -1;
  default:
    locator_set_last_error(kErrSend);
    return -1;
  }
}

int CVmConnectorBase::receive_impl(void* buffer, size_t size) {
  // Unlike in send_impl, a size of 0 is not refused here but passed on.
  if (!m_socket || buffer == nullptr) {
    locator_set_last_error(kErrReceiveArgs);
    return -1;
  }
  int count = 0;
  switch (VM::nb_recv(m_socket.get(), buffer, size, count)) {
  case VM::NbStatus::kOk:
    return count;
  case VM::NbStatus::kNotReady:
    return 0;
  case VM::NbStatus::kPollError:
    locator_set_last_error(kErrReadable);
    return -1;
  default:
    locator_set_last_error(kErrReceive);
    return -1;
  }
}

int CVmConnectorBase::close_impl() {
  m_socket.reset();
  return 0;
}
