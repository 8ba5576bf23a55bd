#pragma once
// The tracker client's connectors: thin non-blocking socket wrappers towards
// one tracker address, over the stream (TCP, transport 0) or the datagram
// (UDP, transport 1) transport. Used only on the tracker client's thread.
//
// Failures return -1 and leave their cause in the client's last-error word
// (tracker_last_error), which visit reports carry.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/VmUniqueFd.h"

namespace tracker_common {

constexpr int kTransportStream = 0;
constexpr int kTransportDatagram = 1;

// Last-error words of the tracker client.
constexpr uint32_t kErrSocket = 0x80020000;
constexpr uint32_t kErrStillOpen = 0x80030000;
constexpr uint32_t kErrConnect = 0x80040000;
constexpr uint32_t kErrNonblock = 0x80050000;
constexpr uint32_t kErrSendArgs = 0x80060000;
constexpr uint32_t kErrSend = 0x80070000;
constexpr uint32_t kErrNotWritable = 0x80080000;
constexpr uint32_t kErrRecvArgs = 0x80090000;
constexpr uint32_t kErrRecv = 0x800A0000;
constexpr uint32_t kErrRecvSocket = 0x800B0000;
constexpr uint32_t kErrBuild = 0x800C0000;
constexpr uint32_t kErrRequestTimeout = 0x800D0000;
constexpr uint32_t kErrResponseTimeout = 0x800E0000;
constexpr uint32_t kErrMalformed = 0x800F0000;

// The process-wide last-error word; keeps its value until overwritten.
// Tracker client thread only.
uint32_t tracker_last_error();
void tracker_set_last_error(uint32_t code);

class connector_base {
public:
  // A stream connector for 0, a datagram connector for 1, nothing otherwise.
  static std::unique_ptr<connector_base> create(int transport, uint32_t ip, uint16_t port);

  virtual ~connector_base() = default;
  connector_base(const connector_base&) = delete;
  connector_base& operator=(const connector_base&) = delete;

  virtual int init() { return 0; }
  // Stores the address (host order), opens a fresh non-blocking socket and
  // starts connecting; an open socket is closed first (and noted). 0 or -1.
  virtual int connect(uint32_t ip, uint16_t port);
  // Bytes sent (0 when not writable yet), or -1, also when send() itself
  // answers would-block or in-progress.
  virtual int send(const void* data, size_t length);
  // Bytes received (0 when nothing is waiting), or -1.
  virtual int recv(void* buffer, size_t size);
  virtual int close();
  virtual int transport() const { return m_transport; }

  uint32_t ip() const { return m_ip; }
  uint16_t port() const { return m_port; }
  bool is_open() const { return m_fd.valid(); }

protected:
  explicit connector_base(int transport) : m_transport(transport) {}

private:
  VM::UniqueFd m_fd;
  uint32_t m_ip = 0;
  uint16_t m_port = 0;
  const int m_transport;
};

class connector_tcp final : public connector_base {
public:
  connector_tcp() : connector_base(kTransportStream) {}
};

class connector_udp final : public connector_base {
public:
  connector_udp() : connector_base(kTransportDatagram) {}
};

} // namespace tracker_common
