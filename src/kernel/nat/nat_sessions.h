#pragma once
// The NAT session manager: owns every traversal session, keyed by remote
// peer id. The peer side asks it to connect to a peer (the request goes out
// through the agent server) and hears the outcome through its sink; relayed
// requests of other peers open answering sessions; greetings arrive on the
// shared UDP port as message type 2048.
//
// Threads: on_recv (UDP handler thread) and post_proxy_message (agent
// client thread) only copy into queues under m_mutex; run, connect and
// close run on the kernel thread-pool thread, which alone touches sessions,
// sinks and the recent-message list.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "kernel/CVmThreadResource.h"
#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"
#include "kernel/nat/CVmSession.h"
#include "kernel/nat/nat_message.h"
#include "kernel/nat/nat_session_sink.h"
#include "kernel/nat/proxy_message.h"
#include "kernel/netasio/CVmObserver.h"

namespace VM {

// What the manager needs of the kernel; each unset entry takes the kernel's
// own (global peer id, NAT interface, agent-server relay, shared UDP port).
// Tests give their own to run two managers in one process.
struct nat_sessions_env {
  std::function<VM::peer()> local_peer_id;
  std::function<VM::nataddr()> local_nataddr;
  // Writes a port the kernel's symmetric NAT chose into its NAT address.
  std::function<void(uint16_t port)> align;
  // Relays a connect request towards `remote`.
  std::function<void(const proxy_message& request, const VM::nataddr& remote)> relay;
  // Sends one datagram payload (head and greeting); 0 when handed over.
  std::function<int(const uint8_t* payload, int length, const sockaddr_in& destination)> send;
};

class nat_sessions : public CVmObserver, public CVmThreadResource {
public:
  static constexpr int kMessageType = 2048;
  static constexpr int kMinPayload = kNatPacketHeadSize + kNatMessageSize;
  static constexpr int kSendBuffer = 512;
  static constexpr int64_t kReportSeconds = 600;
  static constexpr int64_t kRelayCommand = 177;

  // The kernel's manager, created on first use. Thread-safe.
  static nat_sessions* instance();

  explicit nat_sessions(nat_sessions_env env = {});
  // Closes every session without telling the sinks.
  ~nat_sessions() override;
  nat_sessions(const nat_sessions&) = delete;
  nat_sessions& operator=(const nat_sessions&) = delete;

  // True when a traversal to `peer` is under way for `sink`; false when one
  // is already running for that peer, the local NAT address is not valid,
  // the session limit is passed, or the arguments are unusable.
  bool connect(const VM::peer& peer, const VM::peer& aux, nat_session_sink* sink);
  // Forgets the peer's sink (without calling it) and deletes its session.
  void close(const VM::peer& peer);
  // Queues a relayed request or answer. Any thread.
  void post_proxy_message(const proxy_message& message);
  // Sends one greeting (72 bytes) behind the packet head; 0 when handed over.
  int send_message(const uint8_t* bytes, const sockaddr_in& destination, int length, int flag);

  int get_type() const override { return kMessageType; }
  // Queues a greeting that is long enough and checks; 0, else -1. Any thread.
  int on_recv(const uint8_t* payload, const sockaddr_in& source, int length, uint8_t scrambled) override;
  // One pass on the pool thread; 1.
  int32_t run() override;

  // Own NAT address and peer id through the environment.
  VM::nataddr local_nataddr() const { return m_env.local_nataddr(); }
  VM::peer local_peer_id() const { return m_env.local_peer_id(); }
  void align(uint16_t port) const { m_env.align(port); }

  size_t session_count() const { return m_sessions.size(); }
  CVmSession* find_session(const VM::peer& peer) const;
  size_t queued_messages();

private:
  bool open_session(const VM::peer& peer, const VM::peer& aux, const VM::nataddr& remote);
  // The connect request of a new traversal towards `peer`, relayed through
  // the agent server; its sn.
  int64_t nat_sessions_request(const VM::peer& peer, const VM::nataddr& local, const VM::peer& aux,
                               int64_t mode, const VM::nataddr& remote);
  void handle_proxy_message(const proxy_message& message);
  bool is_duplicate(const proxy_message& message);
  void handle_nat_message(const nat_message_operator& message, const sockaddr_in& source);
  void finish(const VM::peer& peer, bool succeeded);
  int limit();
  void dump(const std::string& line) const;

  const nat_sessions_env m_env;
  int64_t m_state = 1; // 2 while being destroyed
  std::list<std::pair<int64_t, int64_t>> m_recent; // (key, sn), newest first
  std::map<VM::peer, nat_session_sink*> m_sinks;
  std::map<VM::peer, std::unique_ptr<CVmSession>> m_sessions;
  std::mutex m_mutex;
  std::list<proxy_message> m_proxy_queue;                                  // guarded by m_mutex
  std::list<std::pair<nat_message_operator, sockaddr_in>> m_message_queue; // guarded by m_mutex
  VM::timer m_report_timer;
  int m_limit = -1; // read once from item 74
};

} // namespace VM

// The peer side's entry points, on the kernel's manager.
bool nat_sessions_connect(const VM::peer& peer, const VM::peer& aux, VM::nat_session_sink* sink);
void nat_sessions_close(const VM::peer& peer);
