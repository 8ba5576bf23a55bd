#pragma once
// The reactor-driven UDP handler (kind 1), the one the running kernel uses:
// a non-blocking datagram socket registered with the socket reactor for
// readable and writable notifications. send() and send_batch() only queue;
// records are written when the reactor reports the socket writable (at most
// 55 per notification, setting "udp_write_budget"). Received datagrams are
// read a batch per system call (at most 56 per notification, setting
// "udp_read_budget") and each is routed by the base through one reusable
// record. Within a notification's write budget, runs of queued datagrams of
// one size to one peer go to the system as one send that it cuts into the
// same datagrams (see kMaxSegments).
//
// Threads: send on any thread (under the factory lock); on_readable and
// on_writable on the reactor thread; stop/close on the thread that removes
// the handler. close() unregisters from the reactor first, which waits for a
// running callback, so the socket and records are never used after it.

#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/VmUniqueFd.h"
#include "kernel/netasio/CVmUdpHandler.h"

class CVmUdpData;

class CVmPocoUdpHandler : public CVmUdpHandler {
public:
  static constexpr int kSocketBufferSize = 524288;
  static constexpr int kSendTimeoutSeconds = 2;
  static constexpr int kCreateAttempts = 11;
  static constexpr int kBindAttempts = 11;
  static constexpr int kReadBudget = 56;
  static constexpr int kWriteBudget = 55;
  // Datagrams moved per system call within a notification's budget, and the
  // room for each received one (above the receiving body's size: a longer
  // datagram is known by its length and dropped).
  static constexpr int kBatch = 64;
  static constexpr size_t kBatchSlot = 2048;
  // Where the system offers it, a run of equal-sized datagrams to one peer
  // is handed to it as one send that it cuts into those datagrams again
  // (segmentation offload). What goes over the wire is the same datagrams,
  // counted against the write budget one by one; the system's per-datagram
  // path is crossed once a run. A run holds at most kMaxSegments datagrams
  // and kMaxRunBytes bytes.
  static constexpr int kMaxSegments = 64;
  static constexpr size_t kMaxRunBytes = 65000;

  CVmPocoUdpHandler();
  ~CVmPocoUdpHandler() override;

  // 0; reading is driven by the reactor.
  int post_receive(CVmUdpData& record) override;
  // Queues the record; 0.
  int send(std::unique_ptr<CVmUdpData> record) override;
  // Queues the records, in order, under one lock; 0.
  int send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records) override;
  // Binds (retrying on the next port while the port is busy) and registers
  // with the reactor; 0, or -1 after 11 failures.
  int bind(sockaddr_in& address) override;
  // 0, or -1 after 11 failed attempts.
  int create_socket() override;
  int close() override;
  int stop() override;

  // Reactor callbacks (public so tests can drive one notification).
  void on_readable();
  void on_writable();

  int socket_fd() const { return m_socket.get(); }
  // Whether runs are sent whole (see kMaxSegments); tests turn it off to
  // check both roads.
  bool sends_runs() const { return m_send_runs; }
  void set_send_runs(bool on) { m_send_runs = on; }
  // The budgets of one notification (settings, read when the handler is made).
  int read_budget() const { return m_read_budget; }
  int write_budget() const { return m_write_budget; }
  size_t queued() const;

private:
  void unregister();
  // Writes up to `budget` queued records. REQUIRES: m_queue_mutex held.
  void write_queued(int budget);

  std::unique_ptr<CVmUdpData> m_receiving; // reactor thread after bind
  mutable std::recursive_mutex m_queue_mutex;
  std::deque<std::unique_ptr<CVmUdpData>> m_queue; // guarded by m_queue_mutex
  std::vector<iovec> m_write_parts;                // guarded by m_queue_mutex
  const int m_read_budget;
  const int m_write_budget;
  std::vector<uint8_t> m_batch; // reactor thread: received datagrams
  VM::UniqueFd m_socket;
  bool m_registered = false;
  std::atomic<bool> m_send_runs{true}; // off for good once the system refuses a run
};
