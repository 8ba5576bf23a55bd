#pragma once
// udpt_facade: the reliable-UDP operations the transmits and the listener
// post, behind an interface so that a test can run two transports in one
// process (each endpoint with its own connection set). The kernel uses
// process_udpt_facade(), which forwards to udpt_api.
//
// Ownership of a unit passes with the call and comes back with its
// completion (CVmUdptHandler::on_complete). Any thread.

#include <cstdint>
#include <memory>

#include "kernel/netasio/CVpPerIOPkt.h"

class CVmUdptHandler;

class udpt_facade {
public:
  virtual ~udpt_facade() = default;

  virtual uint32_t open() = 0;
  virtual int set_handler(int32_t socket_id, std::shared_ptr<CVmUdptHandler> handler) = 0;
  virtual int accept(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) = 0;
  virtual int connect(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) = 0;
  virtual int send(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) = 0;
  virtual int recv(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) = 0;
  virtual int cancel(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit) = 0;
  virtual void close(int32_t socket_id) = 0;
  virtual int32_t query_rcv_quantity(int32_t socket_id, int32_t piece, int32_t offset) = 0;
};

// The kernel's facade (udpt_api); lives for the whole process.
udpt_facade& process_udpt_facade();
