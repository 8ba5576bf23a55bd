#pragma once
// VM::nat_session_sink: how the NAT session layer reports back on a
// traversal session a connector asked for. The session layer lives above
// the peer library, so it installs its two entry points here
// (set_connector_nat_sessions); until then no session can be started.
//
// Threads: the kernel thread-pool thread.

#include <netinet/in.h>

#include <functional>

#include "kernel/common/VmPeer.h"
#include "kernel/natdetector/nataddr.h"

namespace VM {

class nat_session_sink {
public:
  virtual ~nat_session_sink() = default;
  // The address and NAT type of the remote to reach.
  virtual nataddr remote_info() = 0;
  virtual void on_failed() = 0;
  // The remote's socket address as the session found it.
  virtual void on_established(const sockaddr_in& address) = 0;
};

} // namespace VM

struct connector_nat_sessions {
  // (peer id, second party id, sink) -> true when a session was started.
  // The sink stays valid until close is called for the peer id.
  std::function<bool(const VM::peer&, const VM::peer&, VM::nat_session_sink*)> connect;
  // Closes the session of a peer id; nothing when there is none.
  std::function<void(const VM::peer&)> close;
};

// Installs the session layer's entry points (empty members remove them).
void set_connector_nat_sessions(connector_nat_sessions sessions);
// false when no session layer is installed.
bool connector_nat_connect(const VM::peer& peer_id, const VM::peer& second, VM::nat_session_sink* sink);
void connector_nat_close(const VM::peer& peer_id);
