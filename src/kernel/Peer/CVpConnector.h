#pragma once
// CVpConnector: one attempt to open an outgoing connection to a candidate
// peer, with an optional fallback (its child) started when it fails. The
// connector set steps the top of every chain once per thread-pool pass
// (step()); a connector that connects posts its transport to the set.
// CVpConnectorImp is the TCP and reliable-UDP connector over a transport
// object; make_connector builds the chain for a request:
//   TCP [-> NAT session] -> reliable UDP, each part when allowed.
//
// States: 0 new, 1 connecting, 2 connected and handed over, 3 timed out,
// 4 failed, 6 handed over to the fallback, 7 superseded (a connector below
// connected), 9 failed for good. A failure for good below a connector that
// handed over to it makes that connector fail for good too, so the top of
// the chain reports it.
//
// Ownership: a connector owns its child (deleted with it); the parent is a
// plain back pointer. Threads: the kernel thread-pool thread only.

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "kernel/Protocol/IProtocol.h"
#include "kernel/Protocol/VP_PEER_LINK_NODE.h"
#include "kernel/common/VmPeer.h"
#include "kernel/netasio/CVmPerHandlePkt.h"
#include "kernel/netasio/CVmTcpTransmit.h"

class CVpConnectors;

// Configuration items of the connectors, read once per process.
struct connector_settings {
  bool disable_tcp = false;        // item 63 disable_tcp_connection
  bool disable_udpt = false;       // item 64 disable_udpt_connection
  bool increase_udpt_priority = true; // item 65 enable_increase_udpt_priority
  bool ms_add_udpt = false;        // item 66 ms_add_udpt
  int32_t max_concurrent_tcp = 10; // item 68 max_concurrent_tcp

  static const connector_settings& process();
};

// What the connectors take from their surroundings; tests replace parts.
struct connector_env {
  connector_settings settings;
  std::function<std::shared_ptr<CVmPerHandlePkt>(std::unique_ptr<IProtocol>, CVmTcpTransmit::Mode)> make_tcp;
  std::function<std::shared_ptr<CVmPerHandlePkt>(std::unique_ptr<IProtocol>)> make_udpt;
  // The local address the NAT detector found (reliable-UDP connects).
  std::function<sockaddr_in()> udpt_local_address;
  // The network type the application reported (2 = mobile).
  std::function<uint32_t()> net_type;

  // The kernel's: process settings, real transports, the NAT interface.
  static connector_env process();
};

class CVpConnector {
public:
  enum State : int32_t {
    kNew = 0,
    kConnecting = 1,
    kConnected = 2,
    kTimedOut = 3,
    kFailed = 4,
    kFallback = 6,
    kSuperseded = 7,
    kFailedForGood = 9,
  };
  static constexpr int32_t kRetryIntervalMs = 120000;
  static constexpr int32_t kShortRetryIntervalMs = 5500;
  static constexpr int kDumpConnectors = 0;

  // `port` in network byte order.
  CVpConnector(const VP_PEER_LINK_NODE& node, uint16_t port, const VM::peer& info_hash);
  virtual ~CVpConnector();
  CVpConnector(const CVpConnector&) = delete;
  CVpConnector& operator=(const CVpConnector&) = delete;

  virtual void mark_established() {}
  virtual int32_t on_fail() = 0;
  virtual int32_t on_connected() = 0;
  virtual int32_t start() = 0;
  virtual bool is_connected() = 0;
  virtual int32_t stop() { return 0; }

  // Takes the fallback; it points back at this connector.
  void set_child(std::unique_ptr<CVpConnector> child);
  CVpConnector* child() const { return m_child.get(); }
  CVpConnector* parent() const { return m_parent; }
  VP_PEER_LINK_NODE get_link_node() const { return m_node; }
  const VP_PEER_LINK_NODE& link_node() const { return m_node; }
  const VM::peer& get_ih() const { return m_info_hash; }
  uint16_t port() const { return m_port; }
  void set_remote_udp_port_by_nat_session(uint16_t port) { m_port = port; }
  int32_t state() const { return m_state; }
  void set_state(int32_t state) { m_state = state; }
  int32_t retry_interval() const { return m_retry_interval; }

  // One pass of the state machine of `c` (the top of a chain); its state.
  static int32_t step(CVpConnector& c);
  // State 7 for c and every connector above it.
  static void mark_superseded(CVpConnector& c);
  // State 9 for c and every connector below it; -1.
  static int32_t fail_chain(CVpConnector& c);

protected:
  // True (and the attempt time restarted) once the retry interval passed.
  bool retry_due();
  // Starts the fallback: state 6 and 0, or state 9 and -1 without one or
  // when it could not start.
  int32_t start_fallback();

  int64_t m_last_attempt;

private:
  std::unique_ptr<CVpConnector> m_child;
  CVpConnector* m_parent = nullptr;
  VP_PEER_LINK_NODE m_node;
  uint16_t m_port;
  VM::peer m_info_hash;
  int32_t m_state = kNew;
  int32_t m_retry_interval = kRetryIntervalMs;
};

// A TCP or reliable-UDP connector over a transport object.
class CVpConnectorImp : public CVpConnector {
public:
  // `local`: the reliable-UDP local address (zero for TCP); `set` receives
  // the success (not owned; outlives the chain).
  CVpConnectorImp(const VP_PEER_LINK_NODE& node, uint16_t port, const VM::peer& info_hash,
                  std::shared_ptr<CVmPerHandlePkt> transport, const sockaddr_in& local, CVpConnectors* set,
                  int32_t max_concurrent_tcp);
  ~CVpConnectorImp() override;

  int32_t on_fail() override;
  int32_t on_connected() override;
  int32_t start() override;
  bool is_connected() override;
  int32_t stop() override;

  const std::shared_ptr<CVmPerHandlePkt>& transport() const { return m_transport; }

private:
  bool is_tcp() const { return m_transport && m_transport->transmit_type() == CVmPerHandlePkt::kLinkTcp; }
  // Lowers the connecting counter once for a connect this connector raised
  // it for; the new value.
  int32_t release_connecting();

  std::shared_ptr<CVmPerHandlePkt> m_transport;
  sockaddr_in m_local{};
  CVpConnectors* m_set;
  const int32_t m_max_concurrent_tcp;
  bool m_counted = false; // this connector holds one unit of the connecting counter
};

// The chain for a connect request, or null when no kind of connect is
// allowed for the candidate. Successes are posted to `set`.
std::unique_ptr<CVpConnector> make_connector(const link_node_with_ih& request, const connector_env& env,
                                             CVpConnectors* set);
