#pragma once
// CVmPocoTcpHandler: the socket side of the TCP transmit. It connects
// without blocking, is driven by the socket reactor (readable, writable and
// error observers), reads whatever the socket has into the transmit's read
// area, writes the outgoing bytes as far as the socket takes them, and
// reports every event to the transmit as a CVmIoData completion.
//
// Made only through create_tcp_handler (the kernel accepts no incoming TCP
// peer connections), always owned by std::shared_ptr: the reactor
// callbacks hold a weak reference and keep the handler alive only while
// one runs.
//
// Threads: callbacks on the reactor thread; write_bytes (through execute)
// on the peer layer's thread, sharing the outgoing bytes with on_writable
// under m_send_mutex; the socket is closed under it too. close_socket first unregisters from the reactor, which
// waits for a running callback, so the socket is never used after it is
// closed. REQUIRES: close()/close_socket() are not called while holding the
// transmit's lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/VmUniqueFd.h"
#include "kernel/netasio/CVmTcpTransmit.h"

class CVmPocoTcpHandler : public CVmTcpTransmit {
public:
  static constexpr int kSocketBufferBytes = 524288;
  // Default bytes one readable notification may read: one read of the read
  // area (setting "tcp_read_budget").
  static constexpr size_t kReadBudgetBytes = kReadAreaBytes;

  ~CVmPocoTcpHandler() override;

  // --- the transmit's socket side ---
  // Removes the observers and closes the socket.
  void close_socket() override;
  uint32_t remote_ip() override { return m_remote_address; }
  // Nothing: the bytes leave on the writable notification; 0.
  int32_t after_send() override { return 0; }
  // Starts a non-blocking connect and registers the observers: 0, or -1
  // when the socket could not be made or the connect failed at once.
  int32_t connect(const sockaddr_in& address) override;
  int32_t write_bytes(const uint8_t* bytes, size_t n) override;

  // Reactor callbacks (public so tests can drive one notification).
  void on_readable();
  void on_writable();
  void on_error();

  int socket_fd() const { return m_socket.get(); }
  // Tests shrink the read budget to see a notification stop at it.
  void set_read_budget(size_t bytes) { m_read_budget = bytes; }
  size_t outgoing_bytes() const;

private:
  friend std::shared_ptr<CVmPerHandlePkt> create_tcp_handler(std::unique_ptr<IProtocol>, CVmTcpTransmit::Mode);

  CVmPocoTcpHandler(std::unique_ptr<IProtocol> protocol, Mode mode);
  void register_observers();
  void unregister();
  // Sends the outgoing bytes in one call and drops what the socket took;
  // whether the socket failed.
  bool flush_outgoing();
  // Unregisters and reports a failed operation, once.
  void report_failure(uint32_t operation);

  std::weak_ptr<CVmPocoTcpHandler> m_self; // set by the factories
  VM::UniqueFd m_socket;                   // replaced only while unregistered
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_registered{false};
  size_t m_read_budget;                      // reactor thread (tests set it before traffic)
  mutable std::recursive_mutex m_send_mutex; // guards m_outgoing, writes and closing the socket
};

// A new, unconnected TCP connection object; build_active_session connects it.
std::shared_ptr<CVmPerHandlePkt> create_tcp_handler(std::unique_ptr<IProtocol> protocol,
                                                    CVmTcpTransmit::Mode mode);
