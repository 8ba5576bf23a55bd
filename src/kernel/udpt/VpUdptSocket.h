#pragma once
// CVpUdptSocket: what the upper layer of the reliable-UDP transport sees.
// Each user gets a small socket id (0 to 32766) bound to its handler and,
// once a connection exists, to that connection. Upper-layer threads queue
// operations (accept, connect, send, receive, close, cancel); connections
// queue completions (accept, connect result, send done, receive done). The
// connection set's thread drains both queues with run(), turning operations
// into calls on connections and completions into the handler's on_complete
// with the upper layer's unit. Owned by the connection set.
//
// Locks (recursive): m_op_mutex guards the sockets and the operation queue
// and is held for the whole of run(); m_key_mutex the key map;
// m_accept_mutex the pending accepts. Completions are queued on the set's
// thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/Protocol/CVmNode.h"
#include "kernel/netasio/CVpPerIOPkt.h"
#include "kernel/udpt/CVmUdptHandler.h"

class CVpUdpt;
class CVpUdpts;

// A completion queued by a connection.
struct udpt_complete_irp {
  int32_t kind = 0;
  int32_t code = 0;
  uint64_t key = 0;
  uint32_t socket_id = 0xFFFFFFFFu;  // none for a connect result
  std::unique_ptr<CVpPerIOPkt> unit; // send and receive completions
  std::unique_ptr<CVmNode> node;     // accept: the peer's first message
};

class CVpUdptSocket {
public:
  static constexpr uint16_t kIdSpan = 32767;

  enum Kind : int32_t { kAccept = 0, kConnect = 1, kSend = 2, kRecv = 3, kClose = 4, kCancel = 5 };

  struct udpt_socket {
    CVpUdpt* connection = nullptr; // not owned
    std::shared_ptr<CVmUdptHandler> handler;
    std::unique_ptr<CVpPerIOPkt> pending_connect;
  };

  // `first_id` fixes the first candidate id (tests); otherwise it is drawn
  // from a generator seeded with the kernel clock.
  explicit CVpUdptSocket(CVpUdpts& set, std::optional<uint16_t> first_id = std::nullopt);
  ~CVpUdptSocket();
  CVpUdptSocket(const CVpUdptSocket&) = delete;
  CVpUdptSocket& operator=(const CVpUdptSocket&) = delete;

  // A new socket id (any thread).
  uint32_t open();
  // 0, or -1 for an unknown id or an empty handler (any thread).
  int set_handler(uint32_t id, std::shared_ptr<CVmUdptHandler> handler);
  // Queues an operation of the handler's socket; the unit travels with it.
  int post_operation(std::shared_ptr<CVmUdptHandler> handler, std::unique_ptr<CVpPerIOPkt> unit,
                     int kind);
  // Queues a close of the socket; 0.
  int close(uint32_t id);
  // Queues a completion (the set's thread only); 0.
  int push_complete(udpt_complete_irp irp);
  // Drains the operations, then the completions; the sum of the queue
  // lengths found.
  int run();

  bool sock_to_key(uint32_t id, uint64_t& key);
  int32_t key_to_sock(uint64_t key);
  // The peer of `address:port` reconnected: fails the socket's link and
  // queues its close. 0.
  int handle_duplicate_link(uint32_t address, uint16_t port);
  // Binds a socket to a connection; 0 or -1.
  int attach_udpt(uint32_t id, CVpUdpt* connection);

  size_t socket_count() const;
  size_t pending_accepts() const;
  static uint32_t decseq(uint32_t id) { return id == 0 ? kIdSpan - 1 : id - 1; }

private:
  struct up_operations {
    int32_t kind = 0;
    uint32_t socket_id = 0;
    std::shared_ptr<CVmUdptHandler> handler;
    std::unique_ptr<CVpPerIOPkt> unit;
  };
  struct accept_ {
    int32_t socket_id = -1;
    std::unique_ptr<CVpPerIOPkt> unit;
  };

  // Hands a unit to its handler.
  void deliver(const std::shared_ptr<CVmUdptHandler>& handler, std::unique_ptr<CVpPerIOPkt> unit);
  uint32_t alloc_sock();
  udpt_socket* find_socket(uint32_t id);
  int handle_up_irp();
  int handle_complete_irp_by_udpt();
  void handle_connect(up_operations& op);
  void handle_send(up_operations& op, int kind);
  void handle_close(uint32_t id);
  void handle_accept_complete(udpt_complete_irp& irp);
  // Moves the accepts queued since the operations were read to the pending
  // accepts. REQUIRES: m_op_mutex held.
  void take_queued_accepts();
  CVpUdpt* detach_udpt(uint32_t id);
  void finish_accepts(uint32_t id);
  void remove_transmit_ptr(uint32_t id);

  CVpUdpts& m_set;
  uint16_t m_next_id;
  mutable std::recursive_mutex m_op_mutex;
  std::map<uint32_t, std::unique_ptr<udpt_socket>> m_sockets; // guarded by m_op_mutex
  std::deque<up_operations> m_operations;                     // guarded by m_op_mutex
  mutable std::recursive_mutex m_accept_mutex;
  std::vector<accept_> m_accepts; // guarded by m_accept_mutex
  mutable std::recursive_mutex m_key_mutex;
  std::map<uint64_t, uint32_t> m_keys;                      // guarded by m_key_mutex
  std::deque<udpt_complete_irp> m_completions;              // the set's thread
};
