#pragma once
// The NAT session manager; the pool runs its thread-resource part, and it
// is the shared UDP port's observer of message type 2048 (peer greetings).
// Placeholder: sessions are not built yet; received greetings are only
// queued (on_recv runs on the UDP handler's thread and must not block), for
// the pool pass to take. The module's real code replaces the rest.

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "kernel/CVmThreadResource.h"
#include "kernel/netasio/CVmObserver.h"

namespace VM {

class nat_sessions : public CVmThreadResource, public CVmObserver {
public:
  static constexpr int kMessageType = 2048;
  // Greetings kept while the pool does not take them; older ones drop first.
  static constexpr size_t kMaxQueued = 256;

  struct received_message {
    std::string payload;
    sockaddr_in source{};
  };

  // The singleton, created on first use. Thread-safe.
  static nat_sessions* instance();
  // One pass on the pool thread; nothing to do yet.
  int32_t run() override;

  int get_type() const override { return kMessageType; }
  // Queues a copy of the greeting; 0. Any thread.
  int on_recv(const uint8_t* payload, const sockaddr_in& source, int length,
              uint8_t scrambled) override;
  // Takes the queued greetings, oldest first.
  std::deque<received_message> take_received();

  nat_sessions(const nat_sessions&) = delete;
  nat_sessions& operator=(const nat_sessions&) = delete;

private:
  nat_sessions() = default;

  std::mutex m_mutex;
  std::deque<received_message> m_received; // guarded by m_mutex
};

} // namespace VM
