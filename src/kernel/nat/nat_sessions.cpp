/*
 * Takes relayed connect messages and UDP greetings from other threads into two queues and works
 * them off in run, which feeds them to the sessions, ticks each session and finishes those that
 * succeeded or failed. A session starts either from a local connect, which also registers a sink,
 * or from another peer's relayed request, which has none. Both maps are keyed by the remote peer
 * id and are used without a lock, while m_mutex guards only the queues.
 */
#include "kernel/nat/nat_sessions.h"

#include <arpa/inet.h>

#include <cstring>
#include <utility>

#include "kernel/CVpGlobalInfo.h"
#include "foundation/VmFormat.h"
#include "kernel/nat/VmProxyRelay.h"
#include "kernel/nat/nat_traversal_stat.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace VM {

namespace {

constexpr int kNatSessionsDumpCategory = 13;

std::mutex g_instance_mutex;
nat_sessions* g_instance = nullptr; // lives until the process ends

// Assembles the bytes from the highest index down, so the result is the little-endian value on any
// host.
uint64_t le64(const uint8_t* b) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

} // namespace

nat_sessions* nat_sessions::instance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (g_instance == nullptr) g_instance = new nat_sessions();
  return g_instance;
}

// m_env is const, so the defaults must be filled in before it is initialised, inside this
// immediately called lambda. The default send keeps this, which stays valid because the manager
// cannot be copied.
nat_sessions::nat_sessions(nat_sessions_env env) : m_env([this, &env] {
  if (!env.local_peer_id) env.local_peer_id = [] { return global_info().local_peer_id(); };
  if (!env.local_nataddr) env.local_nataddr = [] { return CVmNatInterface::instance()->get_nat_info(); };
  if (!env.align) env.align = [](uint16_t port) { CVmNatInterface::instance()->align(port); };
  if (!env.relay) {
    env.relay = [](const proxy_message& m, const VM::nataddr& remote) {
      proxy_call_send_connect(m, kRelayCommand, remote);
    };
  }
  if (!env.send) {
    env.send = [this](const uint8_t* payload, int length, const sockaddr_in& to) {
      return send_to(payload, length, to, 0);
    };
  }
  return std::move(env);
}()) {}

nat_sessions::~nat_sessions() {
  m_state = 2;
  m_sinks.clear();
  for (auto it = m_sessions.begin(); it != m_sessions.end();) it = m_sessions.erase(it);
}

void nat_sessions::dump(const std::string& line) const {
  if (dump_enabled(kNatSessionsDumpCategory)) dump_write(kNatSessionsDumpCategory, line);
}

int nat_sessions::limit() {
  if (m_limit < 0) m_limit = config_get_int(config_item::kNatSessionsMaxSessions);
  return m_limit;
}

bool nat_sessions::connect(const VM::peer& peer, const VM::peer& aux, nat_session_sink* sink) {
  if (sink == nullptr || peer.is_zero()) return false;
  // Only a registered sink counts as already connecting. A session opened by the peer's own
  // request does not block connect: open_session keeps it, and the sink then hears its outcome.
  if (m_sinks.count(peer) != 0) {
    dump(VM::format("Connecting to peer %1% has already started|", peer.to_hex()));
    return false;
  }
  if (!open_session(peer, aux, sink->remote_nataddr())) return false;
  // Registered only after the session opened, so a refused connect leaves no sink behind to block
  // the next attempt.
  m_sinks[peer] = sink;
  return true;
}

bool nat_sessions::open_session(const VM::peer& peer, const VM::peer& aux, const VM::nataddr& remote) {
  const VM::nataddr local = m_env.local_nataddr();
  if (!local.is_valid()) {
    nat_traversal_stat::instance().count_failure(nat_traversal_stat::kAddressError);
    dump("Traversal session aborted the request for invalid address|");
    return false;
  }
  // The comparison lets the count pass the limit by one: with a limit of 30, the 31st session
  // still opens and the 32nd is refused.
  if (m_sessions.size() > static_cast<size_t>(limit())) {
    dump(VM::format("NS:0 %1% failed for nat sessions limit|", peer.to_hex()));
    return false;
  }
  // The request goes first because its sn becomes the session's; the answering side builds its
  // session from the same number.
  const int64_t sn = nat_sessions_request(peer, local, aux, 1, remote);
  if (m_sessions.count(peer) == 0) {
    m_sessions[peer] =
        std::make_unique<CVmSession>(*this, m_env.local_peer_id(), peer, local, remote, sn, 1);
  }
  return true;
}

int64_t nat_sessions::nat_sessions_request(const VM::peer& peer, const VM::nataddr& local,
                                           const VM::peer& aux, int64_t mode,
                                           const VM::nataddr& remote) {
  proxy_message request;
  // rid names the receiver and lid the sender: the receiving manager compares rid with its own id
  // and keeps its session under lid.
  request.rid = peer;
  request.nataddr = local;
  request.result = 2;
  request.lid = m_env.local_peer_id();
  request.mode = mode;
  request.aux_id = aux;
  m_env.relay(request, remote);
  return request.sn;
}

void nat_sessions::close(const VM::peer& peer) {
  if (peer.is_zero()) return;
  m_sinks.erase(peer);
  m_sessions.erase(peer);
}

// The map keeps ownership; the pointer is dead once close or finish has removed the peer.
CVmSession* nat_sessions::find_session(const VM::peer& peer) const {
  const auto it = m_sessions.find(peer);
  return it == m_sessions.end() ? nullptr : it->second.get();
}

void nat_sessions::post_proxy_message(const proxy_message& message) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_proxy_queue.push_back(message);
}

size_t nat_sessions::queued_messages() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_message_queue.size();
}

int nat_sessions::on_recv(const uint8_t* payload, const sockaddr_in& source, int length, uint8_t) {
  if (payload == nullptr || length < kMinPayload) return -1;
  nat_message_operator m;
  m.assign(payload + kNatPacketHeadSize);
  // Checked before taking the lock, so a bad payload never reaches the queue.
  if (!m.verify()) return -1;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_message_queue.emplace_back(m, source);
  return 0;
}

int nat_sessions::send_message(const uint8_t* bytes, const sockaddr_in& destination, int length, int /*flag*/) {
  // The head takes 16 of the 512 bytes, which leaves at most 496 for the message.
  if (bytes == nullptr || length < 0 || length > kSendBuffer - kNatPacketHeadSize) return -1;
  uint8_t buffer[kSendBuffer] = {};
  std::memcpy(buffer, kNatPacketHead.data(), kNatPacketHeadSize);
  std::memcpy(buffer + kNatPacketHeadSize, bytes, static_cast<size_t>(length));
  return m_env.send(buffer, length + kNatPacketHeadSize, destination);
}

// Also records the message when it is new, so call it once per message. The key folds the first 16
// bytes of the sender id into one number and is compared together with sn. With a limit of 30 the
// list holds at most 31 entries, and the oldest drops out first.
bool nat_sessions::is_duplicate(const proxy_message& m) {
  const int64_t key = static_cast<int64_t>(le64(m.lid.data()) ^ le64(m.lid.data() + 8));
  for (const auto& [k, sn] : m_recent) {
    if (k == key && sn == m.sn) {
      dump(VM::format("Duplicate proxy-msg:%1%|mdresult %3%-%4% from %2%|", m.sn, m.lid.to_hex(), m.mode, m.result));
      return true;
    }
  }
  if (m_recent.size() > static_cast<size_t>(limit())) m_recent.pop_back();
  m_recent.emplace_front(key, m.sn);
  return false;
}

void nat_sessions::handle_proxy_message(const proxy_message& m) {
  if (m_state == 2 || is_duplicate(m)) return;
  if (m.rid != m_env.local_peer_id()) {
    dump("On request connecting failed|wrong id." + m.describe() + "|");
    return;
  }
  // Only a mode 1 message with result 0 opens an answering session, in mode 2. Control then falls
  // through, so the new session is handed this same message too; other messages without a session
  // are dropped.
  if (m_sessions.count(m.lid) == 0 && m.mode == 1 && m.result == 0) {
    const VM::nataddr local = m_env.local_nataddr();
    if (!local.is_valid()) {
      nat_traversal_stat::instance().count_failure(nat_traversal_stat::kAddressError);
      dump("Traversal session aborted the request for invalid address|");
      return;
    }
    m_sessions[m.lid] = std::make_unique<CVmSession>(*this, m_env.local_peer_id(), m.lid, local, m.nataddr, m.sn, 2);
  }
  if (CVmSession* s = find_session(m.lid); s != nullptr) s->on_proxy_message(m);
}

void nat_sessions::handle_nat_message(const nat_message_operator& message, const sockaddr_in& source) {
  // Looked up by the id in the message, not by source address, since a NAT may have changed the
  // latter.
  if (CVmSession* s = find_session(message.sender_id()); s != nullptr) s->on_recv_from(source, message);
}

void nat_sessions::finish(const VM::peer& peer, bool succeeded) {
  CVmSession* s = find_session(peer);
  // Copied out because close below destroys the session, while the sink still needs both values.
  const sockaddr_in remote = s->remote_nataddr().get_public_address();
  const int64_t remote_type = s->remote_nataddr().type();
  dump(VM::format(succeeded ? "Traversal session availed, remote id: %1%|remote address: %2%:%3%|session id: "
                              "%4%|ltype: %5%|rtype: %6%|mode: %7%|"
                            : "Traversal session failed, remote id: %1%|remote address: %2%:%3%|session id: "
                              "%4%|ltype: %5%|rtype: %6%|mode: %7%|",
                  peer.to_hex(), dotted(remote), ntohs(remote.sin_port), s->sn(), s->local_nataddr().type(),
                  remote_type, s->mode()));
  nat_session_sink* sink = nullptr;
  if (const auto it = m_sinks.find(peer); it != m_sinks.end()) sink = it->second;
  // Closing before the sink is called lets the sink connect to the same peer again from its
  // callback.
  close(peer);
  if (sink == nullptr) return;
  if (succeeded) {
    sink->on_traversal_succeeded(remote, remote_type);
  } else {
    sink->on_traversal_failed(remote_type);
  }
}

int32_t nat_sessions::run() {
  std::list<proxy_message> proxies;
  std::list<std::pair<nat_message_operator, sockaddr_in>> messages;
  {
    // Swapping keeps the lock short and lets the handlers run without it, so the posting threads
    // do not wait for them.
    std::lock_guard<std::mutex> lock(m_mutex);
    proxies.swap(m_proxy_queue);
  }
  for (const proxy_message& m : proxies) handle_proxy_message(m);
  {
    // Taken after the relayed messages are handled, so a greeting finds the session that a request
    // in this same pass has just opened.
    std::lock_guard<std::mutex> lock(m_mutex);
    messages.swap(m_message_queue);
  }
  for (const auto& [m, source] : messages) handle_nat_message(m, source);
  for (auto it = m_sessions.begin(); it != m_sessions.end();) {
    // finish erases this map entry, so the key is copied and the iterator moved on before the
    // tick.
    const VM::peer peer = it->first;
    CVmSession& s = *it->second;
    ++it;
    const int64_t status = s.tick();
    if (status == CVmNatSessionStrategy::kSuccess || status == CVmNatSessionStrategy::kFailure) {
      finish(peer, status == CVmNatSessionStrategy::kSuccess);
    }
  }
  if (m_report_timer.elapsed() > kReportSeconds) {
    nat_traversal_stat::instance().report(static_cast<int32_t>(m_env.local_nataddr().type()));
    m_report_timer.restart();
  }
  return 1;
}

} // namespace VM

// The lock inside instance covers only creation; connect itself changes the maps unlocked and so
// belongs on the thread that calls run.
bool nat_sessions_connect(const VM::peer& peer, const VM::peer& aux, VM::nat_session_sink* sink) {
  return VM::nat_sessions::instance()->connect(peer, aux, sink);
}

void nat_sessions_close(const VM::peer& peer) { VM::nat_sessions::instance()->close(peer); }
