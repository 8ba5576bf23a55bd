#pragma once
// Where the peer side hears the outcome of a traversal it asked for with
// nat_sessions_connect. Called on the thread-pool thread that runs the NAT
// session manager, exactly once per accepted connect unless the peer side
// closed the traversal first.

#include <netinet/in.h>

#include <cstdint>

#include "kernel/natdetector/nataddr.h"

namespace VM {

class nat_session_sink {
public:
  virtual ~nat_session_sink() = default;
  // The remote peer's NAT address as the peer side knows it.
  virtual VM::nataddr remote_nataddr() = 0;
  virtual void on_traversal_failed(int64_t remote_nat_type) = 0;
  // The remote public socket address to use from now on.
  virtual void on_traversal_succeeded(const sockaddr_in& remote, int64_t remote_nat_type) = 0;
};

} // namespace VM
