#pragma once
// The kernel's mailbox between its local connections and the task code:
// five queues of (message id, record) pairs.
//
//   0 UI requests       posted by the UI connection and the dispatcher's
//                       handlers; drained by run() into the UI analysis
//                       (at kernel start, once the stored tasks are loaded)
//   1 UI results        posted by the task side; taken one per pass by a UI
//                       connection, which builds the reply
//   2 player requests   drained by run() into the player analysis
//   3 player results    taken by the player connection
//   4 internal notices  work threads that finished; drained into the UI analysis
//
// A posted record belongs to its queue until taken; whoever takes it deletes
// it or posts it on. Records of message::synmsg belong to their sender.
//
// Threads: run() on the pool thread. post/take from any thread, under the
// recursive queue lock. run() holds that lock for a whole queue's drain,
// handlers included, so a poster on another thread waits until the drain
// ends; a handler may post, even to the queue being drained: the message is
// handled in the same pass. send_sync from any thread except the pool
// thread; it takes the sync lock before the queue lock.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "kernel/CVmThreadResource.h"
#include "kernel/LocalIO/IVmMessageAnalysis.h"
#include "kernel/LocalIO/VmMessages.h"
#include "kernel/LocalIO/VmSyncEvent.h"

class CVmMessagePump : public CVmThreadResource {
public:
  using Message = std::pair<int32_t, void*>;

  static constexpr int32_t kQueueCount = 5;
  static constexpr int32_t kUIRequests = 0;
  static constexpr int32_t kUIResults = 1;
  static constexpr int32_t kPlayerRequests = 2;
  static constexpr int32_t kPlayerResults = 3;
  static constexpr int32_t kNotices = 4;
  static constexpr int64_t kSyncTimeoutMs = 5000;
  static constexpr int32_t kPassProbeId = 6;
  static constexpr int32_t kSlowPassMs = 200;

  // The singleton, created on first use. Thread-safe.
  static CVmMessagePump* instance();
  // Lets the singleton go with any messages left in it (kernel stop). A
  // post_to_message_pump() running on another thread meanwhile finishes on
  // the old pump, which is deleted (with that record) when the post returns.
  // REQUIRES: the pump is no longer registered with the thread pool.
  static void destroy_instance();

  // A pump that is not the singleton (tests).
  CVmMessagePump();
  ~CVmMessagePump() override;
  CVmMessagePump(const CVmMessagePump&) = delete;
  CVmMessagePump& operator=(const CVmMessagePump&) = delete;

  // Installs the analyses run() hands messages to. The pump owns them. Call
  // before init_queues(); a null analysis keeps the current one.
  void set_ui_analysis(std::unique_ptr<IVmMessageAnalysis> analysis);
  void set_player_analysis(std::unique_ptr<IVmMessageAnalysis> analysis);
  IVmMessageAnalysis* ui_analysis() const { return m_ui_analysis.get(); }
  IVmMessageAnalysis* player_analysis() const { return m_player_analysis.get(); }

  // Creates queues 0 to 4, empty, and lets the analyses register their
  // handlers. 0, or -1 when an analysis is missing: the reason
  // (missing_analyses()) goes to standard error and the dump, and the
  // kernel's start refuses to go on. Such a pump drops what it cannot hand on.
  int32_t init_queues();
  // Why the pump cannot answer every request ("no UI analysis installed: ..."),
  // or empty when both analyses are installed.
  std::string missing_analyses() const;
  // Appends (id, data) to the queue: 0, or -1 (nothing queued, the caller
  // keeps the record) for a queue of 5 or more or one not created yet.
  int32_t post(int32_t queue, int32_t id, void* data);
  // Moves the queue's first message to out: 0, or -1 (out untouched) when
  // the queue is missing or empty.
  int32_t take(int32_t queue, Message& out);
  // Number of messages in a queue (0 for a missing one).
  size_t queue_size(int32_t queue) const;

  // Keeps queue 0 undrained while `ready` answers false (the kernel's start:
  // until its stored tasks are loaded). Empty: drained on every pass. Set
  // before the pump joins the pool.
  void hold_ui_requests_until(std::function<bool()> ready) { m_ui_ready = std::move(ready); }

  // One pass: drains queues 0 (unless held, see above), 2 and 4 into the
  // analyses.
  int32_t run() override;

  // Posts a synchronous message (id 4) carrying (inner id, data) and waits up
  // to 5000 ms of kernel time for its handler to finish with it. 0 when it
  // was handled; on time-out a message still queued is withdrawn, the record
  // "dt=synresult&rlt=0" reported and 0 answered, and one already taken
  // (handled without its event) answers -1. One synchronous
  // message is in flight at a time. REQUIRES: not called on the pool thread.
  int32_t send_sync(int32_t queue, int32_t inner_id, void* data);

private:
  void drain(int32_t queue);

  // Constant after init_queues().
  std::unique_ptr<IVmMessageAnalysis> m_ui_analysis;
  std::unique_ptr<IVmMessageAnalysis> m_player_analysis;
  std::function<bool()> m_ui_ready;

  mutable std::recursive_mutex m_mutex; // the queue lock
  std::map<int32_t, std::deque<Message>> m_queues; // guarded by m_mutex

  std::recursive_mutex m_sync_mutex; // held for a whole send_sync
  message::sync_event m_done;        // the synchronous messages' event
};

// post() on the singleton: the form every poster uses.
int32_t post_to_message_pump(int32_t queue, int32_t id, void* data);
// Posts a record (ownership moves to the queue on success; on failure the
// record is freed and -1 answered).
int32_t post_record(int32_t queue, int32_t id, std::unique_ptr<message::record> record);
// take() on the singleton.
int32_t take_from_message_pump(int32_t queue, CVmMessagePump::Message& out);
