/*
 * Chooses TCP or reliable UDP for a peer and drives the connect until a usable transport is handed
 * on or the attempts run out. make_connector builds a chain in which each connector owns its
 * fallback as a child. Repeated calls of step start the top connector, poll its transport and, on
 * failure or timeout, start the child. The connector that links posts its transport to the
 * CVpConnectors set and marks its parents superseded; a final failure travels back up instead. TCP
 * connects share one counter that holds back further starts.
 */
#include "kernel/Peer/CVpConnector.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/CVmUdptTransmit.h"
#include "kernel/Peer/CVpConnectorSession.h"
#include "kernel/Peer/CVpConnectors.h"
#include "kernel/Protocol/VmProtocolFactory.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "kernel/netasio/CVmPocoTcpHandler.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

// Lowest id version for which start sets the scramble flag: version 12 gives 0, version 13 gives
// 1.
constexpr int32_t kScrambleFromVersion = 13;

bool one_of(uint32_t value, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

bool all_zero(const peer_id_t& id) {
  return std::all_of(id.data(), id.data() + peer_id_t::kSize, [](uint8_t b) { return b == 0; });
}

void dump_produce(const char* what, const VP_PEER_LINK_NODE& n) {
  if (!dump_enabled(CVpConnector::kDumpConnectors)) return;
  dump_write(CVpConnector::kDumpConnectors,
             VM::format("produce %1% connector|ip=%2%|port=%3%|nat=%4%|t=%5%|", what,
                        ip_to_string(htonl(n.peer.public_ip)), n.peer.tcp_port, n.peer.nat_type,
                        static_cast<int32_t>(now_ms())));
}

// The value is computed by the caller before the dump setting is looked at, so a
// release_connecting() passed here takes effect even with the dump off.
void dump_connecting(const char* what, int32_t value) {
  if (dump_enabled(CVpConnector::kDumpConnectors))
    dump_write(CVpConnector::kDumpConnectors, VM::format("%1%|connecting=%2%|", what, value));
}

} // namespace

const connector_settings& connector_settings::process() {
  // Read once, on the first call; a configuration change after that does not reach connectors made
  // from these settings.
  static const connector_settings s_settings = [] {
    connector_settings s;
    s.disable_tcp = config_get_int(config_item::kDisableTcpConnection) != 0;
    s.disable_udpt = config_get_int(config_item::kDisableUdptConnection) != 0;
    s.increase_udpt_priority = config_get_int(config_item::kEnableIncreaseUdptPriority) != 0;
    s.ms_add_udpt = config_get_int(config_item::kMsAddUdpt) != 0;
    s.max_concurrent_tcp = config_get_int(config_item::kMaxConcurrentTcp);
    return s;
  }();
  return s_settings;
}

connector_env connector_env::process() {
  connector_env env;
  env.settings = connector_settings::process();
  env.make_tcp = [](std::unique_ptr<IProtocol> protocol, CVmTcpTransmit::Mode mode) {
    return create_tcp_handler(std::move(protocol), mode);
  };
  env.make_udpt = [](std::unique_ptr<IProtocol> protocol) { return create_udpt_transmit(std::move(protocol)); };
  env.udpt_local_address = [] { return CVmNatInterface::instance()->get_nat_info().get_local_address(); };
  env.net_type = [] { return global_info().net_type(); };
  return env;
}

// --- CVpConnector ---

CVpConnector::CVpConnector(const VP_PEER_LINK_NODE& node, uint16_t port, const VM::peer& info_hash)
    : m_last_attempt(now_ms()), m_node(node), m_port(port), m_info_hash(info_hash) {}

CVpConnector::~CVpConnector() = default;

// Ownership runs down through m_child, while m_parent is a plain pointer back up, which holds as
// long as the parent stays at its address and keeps the child.
void CVpConnector::set_child(std::unique_ptr<CVpConnector> child) {
  m_child = std::move(child);
  if (m_child) m_child->m_parent = this;
}

int32_t CVpConnector::step(CVpConnector& c) {
  // From state 5 on the child is driven in place of this connector, and the switch below is not
  // reached.
  if (c.m_child && c.m_state >= 5) {
    // A fallback that failed for good fails the connector that handed over
    // to it, up to the top, so the chain is reported and removed.
    if (step(*c.m_child) == kFailedForGood && c.m_state == kFallback) c.m_state = kFailedForGood;
    return c.m_state;
  }
  switch (c.m_state) {
  case kNew: c.start(); break;
  case kConnecting:
    // is_connected may itself move the state to kFailed, so the state is tested again before the
    // timeout; a failure is then not overwritten by kTimedOut.
    if (c.is_connected()) {
      c.on_connected();
    } else if (c.m_state == kConnecting && c.retry_due()) {
      // Only the state changes here; the next step runs on_fail, which closes the transport and
      // tries the fallback.
      c.m_state = kTimedOut;
    }
    break;
  case kTimedOut:
  case kFailed: c.on_fail(); break;
  case kFailedForGood: fail_chain(c); break;
  default: break;
  }
  return c.m_state;
}

// Serves as the connect timeout, measured from m_last_attempt. A true result restarts the
// interval, so it is not a plain query. Sources 5 and 6 switch the connector to the short interval
// for good.
bool CVpConnector::retry_due() {
  if (m_node.source == 5 || m_node.source == 6) m_retry_interval = kShortRetryIntervalMs;
  const int64_t now = now_ms();
  if (now - m_last_attempt >= m_retry_interval) {
    m_last_attempt = now;
    return true;
  }
  return false;
}

// A child whose start returns 0 takes over, even if it was merely held back and is still kNew:
// later steps start it again. Without a child, or if its start fails, the connector has failed for
// good.
int32_t CVpConnector::start_fallback() {
  if (m_child && m_child->start() == 0) {
    m_state = kFallback;
    return 0;
  }
  m_state = kFailedForGood;
  return -1;
}

// Walks up from the given connector to the top, so a link made by a fallback settles the
// connectors that led to it.
void CVpConnector::mark_superseded(CVpConnector& c) {
  for (CVpConnector* p = &c; p != nullptr; p = p->m_parent) p->m_state = kSuperseded;
}

// Walks the other way, down through the children, so no fallback below a failed connector is left
// in a live state.
int32_t CVpConnector::fail_chain(CVpConnector& c) {
  for (CVpConnector* p = &c; p != nullptr; p = p->m_child.get()) p->m_state = kFailedForGood;
  return -1;
}

// --- CVpConnectorImp ---

CVpConnectorImp::CVpConnectorImp(const VP_PEER_LINK_NODE& node, uint16_t port, const VM::peer& info_hash,
                                 std::shared_ptr<CVmPerHandlePkt> transport, const sockaddr_in& local,
                                 CVpConnectors* set, int32_t max_concurrent_tcp)
    : CVpConnector(node, port, info_hash), m_transport(std::move(transport)), m_local(local), m_set(set),
      m_max_concurrent_tcp(max_concurrent_tcp) {}

CVpConnectorImp::~CVpConnectorImp() {
  release_connecting();
  // A connector deleted before it connected (its task withdrew the connect)
  // gives its transport back. The transport's handler registration keeps it
  // alive, so its last reference is never released; and the reliable-UDP
  // connection set admits one connection per remote address and port, so a
  // connect left open would refuse every later connect to that kernel, for
  // every task. A connected transport lives on in the peer it was handed to.
  if (state() != kConnected && m_transport) m_transport->close();
}

// Connect, failure, stop and destruction can all come here for the same connector; m_counted makes
// sure its one increment is taken back once. Either way the current count is returned, for the
// dump.
int32_t CVpConnectorImp::release_connecting() {
  if (!m_counted) return static_cast<int32_t>(counter_value(connecting_counter()));
  m_counted = false;
  return static_cast<int32_t>(counter_decrement(connecting_counter()));
}

int32_t CVpConnectorImp::start() {
  // A fallback may have been built long before it is started. Without this reset its timeout would
  // run from construction and could expire at once.
  m_last_attempt = now_ms();
  if (!m_transport) {
    set_state(kFailed);
    return -1;
  }
  const bool tcp = is_tcp();
  if (tcp && static_cast<int32_t>(counter_value(connecting_counter())) > m_max_concurrent_tcp) return 0; // the next pass tries again
  auto unit = std::make_unique<CVpPerIOPkt>();
  unit->operation = CVpPerIOPkt::kConnect;
  unit->address.sin_family = AF_INET;
  unit->address.sin_port = port();
  unit->address.sin_addr.s_addr = htonl(link_node().peer.public_ip);
  static_assert(sizeof(sockaddr_in) == 16);
  // The local address travels in the unit's context; the assertion above pins the number of bytes
  // copied.
  std::memcpy(unit->context.data(), &m_local, sizeof m_local);
  const peer_id_t& id = link_node().peer.id;
  unit->scramble = id.is_valid() && id.version() >= kScrambleFromVersion ? 1 : 0;
  const int32_t result = m_transport->build_active_session(std::move(unit));
  // Attempts are counted, not successes: the statistics go up even when the result is an error.
  if (tcp) {
    global_info().add_tcp_active_connect();
  } else {
    global_info().udpt_act_connect_add(1);
  }
  if (result != 0) {
    set_state(kFailed);
    return -1;
  }
  set_state(kConnecting);
  if (tcp) {
    counter_increment_track_max(connecting_counter());
    m_counted = true;
  }
  return 0;
}

// A missing transport counts as failed. A status that is neither usable nor failed leaves the
// state alone, and step keeps waiting until the retry interval ends.
bool CVpConnectorImp::is_connected() {
  const int32_t status = m_transport ? m_transport->status() : CVmPerHandlePkt::kFailed;
  if (status == CVmPerHandlePkt::kUsable) return true;
  if (status == CVmPerHandlePkt::kFailed) set_state(kFailed);
  return false;
}

// The slot is released first, then the transport is handed to the set. The final kConnected keeps
// the destructor from closing a transport that is now in use by the peer.
int32_t CVpConnectorImp::on_connected() {
  if (is_tcp()) dump_connecting("post avail", release_connecting());
  if (m_set != nullptr) m_set->post(m_transport, link_node(), get_ih());
  if (parent() != nullptr) mark_superseded(*parent());
  set_state(kConnected);
  return 0;
}

int32_t CVpConnectorImp::on_fail() {
  if (is_tcp()) dump_connecting("tcp fail", release_connecting());
  // A connect given up (failed, or timed out while still trying) gives its
  // transport back, so that a later connect to the peer starts afresh.
  if (m_transport) m_transport->close();
  return start_fallback();
}

// Gives back only the TCP slot; state and transport stay as they are, and the destructor closes
// the transport. A kNew connector has not been counted yet.
int32_t CVpConnectorImp::stop() {
  if (state() != kNew && is_tcp()) dump_connecting("stopped", release_connecting());
  return 0;
}

// --- make_connector ---

namespace {

std::unique_ptr<CVpConnector> udpt_chain(const link_node_with_ih& request, const connector_env& env,
                                         CVpConnectors* set) {
  const VP_PEER_LINK_NODE& n = request.node;
  if (env.settings.disable_udpt || !n.peer.id.flag12() || !env.make_udpt) return nullptr;
  dump_produce("udpt", n);
  std::shared_ptr<CVmPerHandlePkt> transport = env.make_udpt(create_protocol(n.peer.id.as_peer()));
  if (!transport) return nullptr;
  const sockaddr_in local = env.udpt_local_address ? env.udpt_local_address() : sockaddr_in{};
  // The peer records keep host values; the connect wants network order.
  const uint16_t port = htons(n.peer.udp_port);
  auto udpt = std::make_unique<CVpConnectorImp>(n, port, request.info_hash, std::move(transport), local, set,
                                                env.settings.max_concurrent_tcp);
  // The plain connector is used for these NAT types or for a source other than 1; otherwise a
  // session connector goes in front with the plain one as its child. NAT type 1 with source 1 gets
  // the session, NAT type 1 with source 6 does not.
  if (one_of(n.peer.nat_type, {0, 3, 6, 8, 9, 10, 11}) || n.source != 1) return udpt;
  auto session = std::make_unique<CVpConnectorSession>(n, port, request.info_hash);
  session->set_child(std::move(udpt));
  return session;
}

// Link kinds 4, 5 and 7 get a raw transport without a protocol, the others a framed one with the
// peer's protocol. The fallback's transport is created here too, though it connects only if TCP
// fails.
std::unique_ptr<CVpConnector> tcp_chain(const link_node_with_ih& request, const connector_env& env,
                                        CVpConnectors* set) {
  const VP_PEER_LINK_NODE& n = request.node;
  const uint32_t k = request.link_kind;
  if (env.settings.disable_tcp || !env.make_tcp) return nullptr;
  std::shared_ptr<CVmPerHandlePkt> transport =
      one_of(k, {4, 5, 7}) ? env.make_tcp(nullptr, CVmTcpTransmit::Mode::kRaw)
                           : env.make_tcp(create_protocol(n.peer.id.as_peer()), CVmTcpTransmit::Mode::kFramed);
  if (!transport) return nullptr;
  auto tcp = std::make_unique<CVpConnectorImp>(n, htons(n.peer.tcp_port), request.info_hash, std::move(transport),
                                               sockaddr_in{}, set, env.settings.max_concurrent_tcp);
  dump_produce("tcp", n);
  // Super nodes and kinds 3, 4 and 5 have no reliable-UDP fallback, so a TCP failure ends their
  // chain. Kind 7 is raw but may still have one.
  if (n.peer.is_super_node() || one_of(k, {3, 4, 5})) return tcp;
  if (auto fallback = udpt_chain(request, env, set)) tcp->set_child(std::move(fallback));
  return tcp;
}

} // namespace

// Returns null when the peer has an all-zero id or no transport is allowed for it; the caller must
// expect that.
std::unique_ptr<CVpConnector> make_connector(const link_node_with_ih& request, const connector_env& env,
                                             CVpConnectors* set) {
  const VP_PEER_LINK_NODE& n = request.node;
  if (all_zero(n.peer.id)) return nullptr;
  const uint32_t k = request.link_kind;
  const uint32_t nat = n.peer.nat_type;
  const bool udpt_first = env.settings.increase_udpt_priority && n.peer.id.flag12();
  // Kinds 3, 4 and 5 enter here even when reliable UDP is preferred. The NAT type must also be
  // listed, and then tcp_chain's answer is final: kind 3 with NAT type 0 and TCP disabled yields
  // null, not a reliable-UDP attempt. With NAT type 5 the code goes on to the reliable-UDP test
  // below.
  if (one_of(k, {3, 4, 5}) || (!udpt_first && !env.settings.disable_tcp)) {
    if (one_of(nat, {0, 3, 6, 8})) return tcp_chain(request, env, set);
  }
  const uint32_t net_type = env.net_type ? env.net_type() : 0;
  // ms_add_udpt overrides both exclusions, super nodes and a mobile network; udpt_chain can still
  // refuse through its own checks.
  if (env.settings.ms_add_udpt || (!n.peer.is_super_node() && net_type != kNetMobile))
    return udpt_chain(request, env, set);
  return nullptr;
}
