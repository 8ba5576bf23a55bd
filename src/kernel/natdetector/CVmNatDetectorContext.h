#pragma once
// The NAT detector's link to the shared UDP port: the observer of message
// type 1024 (detection server answers, already rewritten by the transport
// into bodies of address, port and command) and a network-status observer.
// Sends the detector's server messages unchanged ("raw") through the port.
//
// Threads: on_recv runs on the UDP handler's thread and only queues;
// send_raw and take_answers are called from the detector's thread.

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "kernel/CVmNsiObserver.h"
#include "kernel/netasio/CVmObserver.h"

class CVmNatDetectorContext : public CVmObserver, public CVmNsiObserver {
public:
  static constexpr int kMessageType = 1024;
  static constexpr size_t kMaxQueued = 64;

  struct answer {
    std::string body; // address (4), port (2), command (2, big-endian), padding
    sockaddr_in source{};
  };

  // Attaches to the network status indicator's subject and observer list.
  CVmNatDetectorContext();
  // Detaches from both.
  ~CVmNatDetectorContext() override;
  CVmNatDetectorContext(const CVmNatDetectorContext&) = delete;
  CVmNatDetectorContext& operator=(const CVmNatDetectorContext&) = delete;

  int get_type() const override { return kMessageType; }
  int on_recv(const uint8_t* payload, const sockaddr_in& source, int length,
              uint8_t scrambled) override;
  int32_t on_network_status(int32_t status) override;

  // Sends a complete server message (at least 16 bytes) as one datagram to
  // `destination`: 0 handed to the UDP handler, -1 when it is too short, the
  // context is not attached or no handler exists.
  int send_raw(const uint8_t* message, int length, const sockaddr_in& destination);
  // Takes the queued answers, oldest first.
  std::deque<answer> take_answers();

private:
  std::mutex m_mutex;
  std::deque<answer> m_answers; // guarded by m_mutex
};
