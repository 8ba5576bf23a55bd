#pragma once
// The kernel's UI socket server: a TCP listen socket on 127.0.0.1 (a port
// from 50000 to 59999, the next free one upward), the accepted connections
// keyed by socket and one pending-output buffer per socket. The application's
// transport and player processes connect here; the first frame decides what
// each connection is (CVmWrapConnection). The port is kept in CVpGlobalInfo,
// where the in-process application side reads it.
//
// Limits, so that a local process cannot exhaust the kernel's descriptors or
// memory through this socket, nor lock the application out of it:
// - at most kMaxWaitingConnections connections that have not said hello
//   (each is closed 15 s after its acceptance if no hello came). A new
//   connection past the cap is not refused: the waiting connection that has
//   been quiet longest (the oldest first among equals) is closed instead,
//   never one of this process; only when all of them are this process's is
//   the new one refused;
// - at most kMaxHelloConnections that have said hello (UI and player). A new
//   hello past the cap is not refused: the connection that has been quiet
//   longest (last bytes received) is closed instead, so that a client that
//   connects now is always answered. A connection from this process (the
//   application's own transport, which runs in the kernel's process) is
//   never the one closed; a client in another process that is closed
//   reconnects (the application's transport marks itself failed and the
//   application restarts it);
// - at most kMaxBufferedBytes received and not yet consumed, plus replies not
//   yet sent, across all connections (the connection whose bytes would pass
//   it is closed): clients that announce large frames and send them slowly,
//   or never read their replies, would otherwise make the kernel hold memory
//   without bound until the system kills it.
// Nothing times out after a hello: the application's connection is made
// once and may be quiet for as long as its user is, and a frame may arrive
// as slowly as its sender sends it. Every such close writes a dump line.
//
// Ownership: owns the listen socket, the connections and their sockets.
// Thread: run() and everything it calls on the pool thread; instance(),
// close_all() at kernel start, restart and stop. Never blocks: sockets are
// non-blocking and readiness is polled with a zero timeout.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "kernel/CVmThreadResource.h"
#include "kernel/LocalIO/CVmBaseConnection.h"
#include "foundation/VmUniqueFd.h"

class CVmSocketIO : public CVmThreadResource {
public:
  static constexpr uint16_t kFirstPort = 50000;
  static constexpr uint16_t kPortSpan = 10000;
  static constexpr int kBacklog = 8;
  static constexpr size_t kReceiveChunk = 10240;
  static constexpr size_t kMaxWaitingConnections = 64;
  static constexpr size_t kMaxHelloConnections = 64;
  // Accepts per pass. A flood of connections does not crowd out a client
  // that has said hello: the caps above bound what a pass walks, and the
  // application's own connection is made before any flood and never closed
  // to make room.
  static constexpr int kAcceptsPerPass = 1;
  // Two frames of the largest size at once, and room for the replies.
  static constexpr size_t kMaxBufferedBytes = size_t{33} << 20;

  // The singleton, created on first use; (re)opens the listen socket on a new
  // port every time. Null when no listen socket could be opened (the
  // singleton is then destroyed).
  static CVmSocketIO* instance();
  // The singleton or null, without creating it.
  static CVmSocketIO* get_instance();
  // Closes the listen socket and every connection and deletes the singleton.
  static void close_all();

  // A server that is not the singleton (tests). Not listening until open().
  CVmSocketIO() = default;
  ~CVmSocketIO() override;
  CVmSocketIO(const CVmSocketIO&) = delete;
  CVmSocketIO& operator=(const CVmSocketIO&) = delete;

  // Opens the listen socket on a port drawn from 50000-59999 (seeded by the
  // kernel clock), or from `first_port` when given, taking the next port up
  // while one is in use. Stores the port in CVpGlobalInfo. 0 or -1.
  int32_t open(uint16_t first_port = 0);
  uint16_t port() const { return m_port; }

  // One pass: accepts at most kAcceptsPerPass connections (past the cap,
  // closing the quietest waiting one for each), then for each connection in socket
  // order sends, receives, processes and sends again; removes the
  // connections that failed, passed the byte cap or stalled in a frame.
  int32_t run() override;

  // Makes the entry that holds `old` hold `next`; `old` is destroyed, its
  // socket stays open. 0, or -1 when old is null or unknown.
  int32_t replace_connection(CVmBaseConnection* old, std::unique_ptr<CVmBaseConnection> next);
  // One send attempt of the pending bytes: 0, or -1 to close.
  int32_t send_data(int32_t sock, CVmBaseConnection* connection);
  // One receive of at most 10240 bytes: 0, or -1 to close (peer closed too).
  int32_t recv_data(int32_t sock, CVmBaseConnection* connection);

  size_t connection_count() const { return m_connections.size(); }
  // Connections that have said hello (UI and player), and those that have not.
  size_t hello_count() const;
  size_t waiting_count() const { return connection_count() - hello_count(); }

  // Decides whether a connection's peer is a socket of this process, whose
  // connection is never closed to make room (see above). The default looks
  // the peer's address up among this process's own sockets; tests install
  // their own. Empty restores the default.
  using PeerCheck = std::function<bool(int32_t sock)>;
  void set_own_peer_check(PeerCheck check) { m_own_peer_check = std::move(check); }
  // Bytes received and not consumed plus bytes waiting to be sent, over all
  // connections.
  size_t buffered_bytes() const;
  // The connection on a socket, or null (tests and diagnostics).
  CVmBaseConnection* connection(int32_t sock) const;

private:
  void accept_connections();
  void remove_connection(int32_t sock);
  void close_connections();
  // After `newcomer` said hello: closes the quietest other hello connection
  // (not one of this process) when the hello connections pass the cap; the
  // newcomer itself when every other one is this process's.
  void make_room_for_hello(int32_t newcomer);
  bool peer_is_own(int32_t sock);
  // Closes the waiting connection quiet longest that is not this process's;
  // false when there is none.
  bool drop_quietest_waiting();

  VM::UniqueFd m_listen;
  uint16_t m_port = 0;
  std::map<int32_t, std::unique_ptr<CVmBaseConnection>> m_connections;
  std::map<int32_t, std::string> m_send_buf;
  std::map<int32_t, int64_t> m_last_input_ms; // kernel clock of each socket's last bytes
  std::map<int32_t, uint64_t> m_accepted;     // order of acceptance of each socket
  uint64_t m_accept_count = 0;                // sockets accepted so far
  std::set<int32_t> m_marked;                 // sockets to close at the end of the running pass
  std::map<int32_t, bool> m_own_peer;         // peer_is_own, decided once per socket
  PeerCheck m_own_peer_check;
};
