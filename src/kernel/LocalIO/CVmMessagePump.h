#pragma once
// The kernel's mailbox between its local connections and the task code:
// five queues (0 UI requests, 1 UI results, 2 player requests, 3 player
// results, 4 kernel-internal notices) of (message id, record) pairs. A posted
// record belongs to its queue until taken; whoever takes it deletes it or
// posts it on.
// Placeholder: messages are queued and can be taken, but run() hands nothing
// to the analysis handlers yet; the module's real code replaces it.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "kernel/CVmThreadResource.h"

class CVmMessagePump : public CVmThreadResource {
public:
  using Message = std::pair<int32_t, void*>;

  // The singleton, created on first use. Thread-safe.
  static CVmMessagePump* instance();
  // Creates the five queues; returns 0. Called once at kernel start.
  int32_t init_queues();
  // Appends (id, data) to queue `queue`: 0, or -1 (the caller keeps the
  // record) for a queue that does not exist. Any thread.
  int32_t post(int32_t queue, int32_t id, void* data);
  // Takes the first message of a queue: 0, or -1 when there is none.
  int32_t take(int32_t queue, Message& out);
  // One pass on the pool thread; nothing to do yet.
  int32_t run() override;

private:
  CVmMessagePump() = default;

  std::recursive_mutex m_mutex;
  std::map<int32_t, std::deque<Message>> m_queues; // guarded by m_mutex
};

// post() on the singleton: the form every poster uses.
int32_t post_to_message_pump(int32_t queue, int32_t id, void* data);
// take() on the singleton.
int32_t take_from_message_pump(int32_t queue, CVmMessagePump::Message& out);
