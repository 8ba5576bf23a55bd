#pragma once
// udpt_api: the kernel's face of the reliable-UDP transport, a state-less
// facade over the process's connection set (CVpUdpts::instance()). Kernel
// start calls start(), kernel stop destroy(); the reliable-UDP socket users
// (CVmUdptHandler) open sockets, bind their handler and queue operations,
// and receive the results as completions on the transport's thread.
//
// Order of use: open, set_handler with the same id, then accept (one at a
// time) on a listening socket or connect on a connecting one, recv for
// every receive buffer, send for every message, and finally close.
// Ownership of a unit passes with the call and comes back with its
// completion.

#include <cstdint>
#include <memory>

#include "kernel/netasio/CVpPerIOPkt.h"

class CVmUdptHandler;

class udpt_api {
public:
  static udpt_api& instance();

  // Starts the connection set's thread; true.
  bool start();
  // Stops the set's thread and deletes the set; 0.
  int destroy();

  // A new socket id, 0 to 32766.
  uint32_t open();
  // 0, or -1 for an unknown socket id or an empty handler.
  int set_handler(int32_t socket_id, std::shared_ptr<CVmUdptHandler> handler);
  int accept(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit);
  int connect(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit);
  int send(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit);
  int recv(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit);
  int cancel(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit);
  void close(int32_t socket_id);
  // Bytes received so far of a requested sub-piece, or -1.
  int32_t query_rcv_quantity(int32_t socket_id, int32_t piece, int32_t offset);
  // True while the transport holds a connection to that address and port
  // (network order) that has not failed: a connect to it is refused at once,
  // one connection per remote.
  bool holds_link(uint32_t address, uint16_t port);

private:
  udpt_api() = default;
};
