#pragma once
// The NAT detector's link to the world: the shared UDP port's observer of
// message type 1024 (detection server answers, which the transport has
// already rewritten into bodies of address, port and command), a
// network-status observer, and the IVmNatContext its task manager uses.
//
// Threads: on_recv runs on the UDP handler's thread and only queues (under
// the queue lock); send and pop_message run on the detector thread; network
// status and peer addresses come from any thread and are passed to the task
// manager, unless it has been forgotten (set_manager(nullptr), after the
// detector stopped).

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "kernel/CVmNsiObserver.h"
#include "kernel/natdetector/IVmNatContext.h"
#include "kernel/netasio/CVmObserver.h"

class CVmNatDetectorTaskManager;

// One received detector answer.
struct nat_recv_msg {
  std::string body; // address (4), port (2), command (2, big-endian), padding
  sockaddr_in sender{};
};

class CVmNatDetectorContext : public CVmObserver, public IVmNatContext, public CVmNsiObserver {
public:
  static constexpr int kMessageType = 1024;
  // Answers waiting for the detector thread; a few arrive per cycle. The cap
  // keeps a flood of type-1024 datagrams from anyone on the network from
  // growing the queue without bound (memory exhausted on the port's thread):
  // past it the oldest is pushed out.
  static constexpr size_t kMaxQueued = 64;

  // Attaches to the shared UDP port's subject as type 1024 and registers
  // with the network-status indicator. `manager` may be null.
  explicit CVmNatDetectorContext(CVmNatDetectorTaskManager* manager);
  // Detaches from both.
  ~CVmNatDetectorContext() override;

  int get_type() const override { return kMessageType; }
  int on_recv(const uint8_t* payload, const sockaddr_in& source, int length,
              uint8_t scrambled) override;
  int32_t on_network_status(int32_t status) override;

  // Sends a whole message (at least 16 bytes; its first 16 bytes are the
  // scrambled header) unchanged as one datagram: 0 handed to the UDP
  // handler, -1 when it is too short, the context is not attached or no
  // handler exists.
  int send(const uint8_t* message, int length, const sockaddr_in& destination) override;
  void set_peer_address(uint32_t address, uint16_t port) override;
  int pop_message(std::string& body, sockaddr_in& sender) override;

  // Replaces the task manager that notifications reach (null: none). Once it
  // returns no notification is inside the old one.
  void set_manager(CVmNatDetectorTaskManager* manager);

private:
  std::mutex m_queue_mutex;
  std::deque<nat_recv_msg> m_queue; // guarded by m_queue_mutex

  std::mutex m_manager_mutex;
  CVmNatDetectorTaskManager* m_manager; // guarded by m_manager_mutex; not owned
};
