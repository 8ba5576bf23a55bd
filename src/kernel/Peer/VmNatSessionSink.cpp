/*
 * Keeps the installed pair of NAT session functions in one mutex-guarded record. The connect and
 * close calls copy the pair under the lock and then run the copy unlocked, so an installed
 * function may itself replace the pair without deadlocking.
 */
#include "kernel/Peer/VmNatSessionSink.h"

#include <mutex>
#include <utility>

namespace {

struct Installed {
  std::mutex mutex;
  connector_nat_sessions sessions;
};

Installed& installed() {
  static Installed s_installed;
  return s_installed;
}

connector_nat_sessions current() {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  return i.sessions;
}

} // namespace

void set_connector_nat_sessions(connector_nat_sessions sessions) {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  i.sessions = std::move(sessions);
}

// Needs both members; with connect alone this is false, yet connector_nat_connect would still call
// it.
bool connector_nat_sessions_installed() {
  const connector_nat_sessions s = current();
  return s.connect && s.close;
}

bool connector_nat_connect(const VM::peer& peer_id, const VM::peer& second, VM::nat_session_sink* sink) {
  const connector_nat_sessions s = current();
  return s.connect ? s.connect(peer_id, second, sink) : false;
}

void connector_nat_close(const VM::peer& peer_id) {
  const connector_nat_sessions s = current();
  if (s.close) s.close(peer_id);
}
