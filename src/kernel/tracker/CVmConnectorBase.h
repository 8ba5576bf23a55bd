#pragma once
// Connectors of the tracker-list locator: non-blocking TCP or UDP sockets
// towards one location-server address. Failures return -1 and leave their
// cause in the locator's last-error word. Locator thread only.

#include <cstddef>
#include <cstdint>

#include "foundation/VmUniqueFd.h"

// The locator's last-error word (locator thread only).
int32_t locator_last_error();
void locator_set_last_error(uint32_t code);

class CVmConnectorBase {
public:
  static constexpr int kTcp = 0;
  static constexpr int kUdp = 1;

  virtual ~CVmConnectorBase() = default;
  CVmConnectorBase(const CVmConnectorBase&) = delete;
  CVmConnectorBase& operator=(const CVmConnectorBase&) = delete;

  // Host-order address; a fresh non-blocking socket, connect started. 0 or -1.
  virtual int connect(uint32_t ip, uint16_t port) = 0;
  // Bytes sent (0 when not writable), or -1.
  virtual int send(const void* data, size_t length) = 0;
  // Bytes received (0 when nothing waits), or -1.
  virtual int receive(void* buffer, size_t size) = 0;
  virtual int close() = 0;

  int protocol() const { return m_protocol; }
  uint32_t ip() const { return m_ip; }
  uint16_t port() const { return m_port; }

protected:
  explicit CVmConnectorBase(int protocol) : m_protocol(protocol) {}
  int connect_as(int protocol, uint32_t ip, uint16_t port);
  int send_impl(const void* data, size_t length);
  int receive_impl(void* buffer, size_t size);
  int close_impl();

private:
  VM::UniqueFd m_socket;
  uint32_t m_ip = 0;
  uint16_t m_port = 0;
  const int m_protocol;
};

class CVmConnectorTcp final : public CVmConnectorBase {
public:
  CVmConnectorTcp() : CVmConnectorBase(kTcp) {}
  int connect(uint32_t ip, uint16_t port) override { return connect_as(kTcp, ip, port); }
  int send(const void* data, size_t length) override { return send_impl(data, length); }
  int receive(void* buffer, size_t size) override { return receive_impl(buffer, size); }
  int close() override { return close_impl(); }
};

class CVmConnectorUdp final : public CVmConnectorBase {
public:
  CVmConnectorUdp() : CVmConnectorBase(kUdp) {}
  int connect(uint32_t ip, uint16_t port) override { return connect_as(kUdp, ip, port); }
  int send(const void* data, size_t length) override { return send_impl(data, length); }
  int receive(void* buffer, size_t size) override { return receive_impl(buffer, size); }
  int close() override { return close_impl(); }
};
