#pragma once
// The NAT session layer's entry points as the NAT-session connector reaches
// them. The session layer lives above the peer library, so it installs its
// two entry points here (set_connector_nat_sessions); until then no session
// can be started. It reports back through VM::nat_session_sink, the one
// interface the session layer defines (header only, no link dependency).
//
// Threads: the kernel thread-pool thread.

#include <functional>

#include "kernel/common/VmPeer.h"
#include "kernel/nat/nat_session_sink.h"

struct connector_nat_sessions {
  // (peer id, second party id, sink) -> true when a session was started.
  // The sink stays valid until close is called for the peer id.
  std::function<bool(const VM::peer&, const VM::peer&, VM::nat_session_sink*)> connect;
  // Closes the session of a peer id; nothing when there is none.
  std::function<void(const VM::peer&)> close;
};

// Installs the session layer's entry points (empty members remove them).
void set_connector_nat_sessions(connector_nat_sessions sessions);
// True while both entry points are installed.
bool connector_nat_sessions_installed();
// false when no session layer is installed.
bool connector_nat_connect(const VM::peer& peer_id, const VM::peer& second, VM::nat_session_sink* sink);
void connector_nat_close(const VM::peer& peer_id);
