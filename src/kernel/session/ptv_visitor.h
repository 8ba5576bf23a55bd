#pragma once
// The peer-tracker client as the peer-tracker proxy sees it, and the two
// interfaces through which the client calls back: the querier (which tasks
// run) and the notifier (results, redirects, relogins). The client lives in
// kernel/tracker (ptv::CVmPeerTrackerWorker); the proxy in this directory.
//
// Addresses in these records are IPv4 in network byte order; ports are in
// host byte order unless a field says otherwise.

#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "kernel/tracker/tracker_list_info_t.h"

namespace ptv {

// One running task as the peer tracker sees it; entries are told apart by hash.
struct task_info {
  VM::peer hash;
  uint16_t progress = 0;
  uint16_t reserved = 0; // travels as stored; 0 as the kernel fills it
};

// One peer-tracker server.
struct server_info {
  uint32_t ip = 0;   // network order
  uint16_t port = 0; // host order
  std::string name;
};

// The kernel's description of itself, 44 bytes as they travel: bytes 0-23 are
// the login body, bytes 24-43 the peer id every client message carries.
// Addresses and ports are kept in network byte order.
#pragma pack(push, 1)
struct local_client_info {
  uint32_t public_ip = 0;
  uint32_t local_ip = 0;
  uint16_t public_port = 0;
  uint16_t local_port = 0;
  uint16_t public_port2 = 0;
  uint8_t nat_type = 0;
  uint8_t constant = 0x88;
  uint32_t version = 0; // the dotted kernel version as inet_addr reads it
  uint16_t extra = 0;   // low 16 bits of the NAT information's extra value
  uint16_t reserved = 0;
  uint8_t peer_id[20] = {};
};
#pragma pack(pop)
static_assert(sizeof(local_client_info) == 44);

// Kinds of exchange told through i_ptvisitor_notifier::on_login.
enum result_kind : int32_t { kLogin = 0, kLogout = 1, kReport = 2, kRemove = 3, kHeartbeat = 4 };

// One result of an exchange with a server.
struct login_reply {
  int32_t type = 0; // result_kind
  int32_t tu = 0;   // milliseconds to the answer, or -1..-4 for an unanswered exchange
  int32_t ptl = 0;  // 1 UDP, 0 TCP
  uint16_t port = 0; // host order
  uint32_t ip = 0;   // network order
  std::string name;  // the server's name, "NULL" when no longer known
};

// Called on the client's thread (and on the caller's thread during logout).
class i_ptvisitor_querier {
public:
  virtual ~i_ptvisitor_querier() = default;
  // Appends the running tasks; leaving `out` untouched means no tasks.
  virtual void query_tasks(std::vector<task_info>& out) = 0;
};

class i_ptvisitor_notifier {
public:
  virtual ~i_ptvisitor_notifier() = default;
  virtual void on_login(const sockaddr_in& server, const login_reply& reply, int unused) = 0;
  // A task was acknowledged: kind 2 report, 3 remove.
  virtual void on_result(const sockaddr_in& server, const VM::peer& hash, int kind) = 0;
  virtual void on_redirect(const server_info& target, const sockaddr_in& server) = 0;
  // reason 2 silent while logged in, 3 no reply to a login, 4 client information changed.
  virtual void on_relogin(const server_info& server, uint32_t reason) = 0;
};

// The client. Operations are called from the owner's thread; each copies what
// it is given and returns 0 unless stated.
class i_ptvisitor {
public:
  virtual ~i_ptvisitor() = default;
  // REQUIRES: notifier and querier outlive the client.
  virtual int login(i_ptvisitor_notifier* notifier, i_ptvisitor_querier* querier,
                    const local_client_info& info) = 0;
  virtual int report(const std::list<task_info>& tasks) = 0;
  virtual int remove(const std::list<VM::peer>& hashes) = 0;
  virtual int relogin(const local_client_info& info, uint16_t unused_value, bool unused_flag) = 0;
  virtual int set_tracker_addrs(const tracker_list_info_t& list) = 0;
  // Stops the thread and says goodbye to every server; blocks until done.
  virtual int logout() = 0;
};

} // namespace ptv
