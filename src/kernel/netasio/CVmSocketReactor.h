#pragma once
// The socket reactor: one thread that waits for readiness of every
// readiness-driven transport socket (the shared UDP socket, TCP connections)
// and calls their handlers, pacing itself so that a busy network does not
// spin the processor. It also keeps the process-wide traffic counters and
// the socket-activity stopwatch that the reactor-driven handlers update
// (the completion-driven UDP handler leaves both alone).
//
// Pacing: a pass that finds ready sockets pauses 20 ms before dispatching
// what it found (setting "reactor_busy_pause_ms"; 100 ms when no socket saw
// traffic for more than 5 s); a pass with no socket registered pauses
// 100 ms and then the length of its wait for readiness. Pauses use the
// kernel clock. A registered UDP socket is nearly
// always writable, so practically every pass pauses once one is.
//
// Threads: callbacks and the hooks run on the reactor thread (or on the
// caller of run_pass, in tests), one at a time. add/remove may be called
// from any thread; once remove_event_handler returns, its callback is not
// running and will not be called again (unless called from that callback).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/VmUniqueFd.h"

enum class reactor_event : uint32_t { readable = 1, writable = 2, error = 4 };

// Process-wide transport traffic since start, never reset.
struct transport_traffic {
  std::atomic<uint64_t> tcp_sent{0};
  std::atomic<uint64_t> tcp_received{0};
  std::atomic<uint64_t> udp_sent{0};
  std::atomic<uint64_t> udp_received{0};
};

class CVmSocketReactor {
public:
  using callback = std::function<void()>;

  static constexpr int64_t kReportPeriodMs = 10000;
  static constexpr int64_t kStallThresholdMs = 150;
  static constexpr int64_t kBusyPauseMs = 20;
  static constexpr int64_t kQuietBusyPauseMs = 100;
  static constexpr int64_t kQuietAfterMs = 5000;
  static constexpr int64_t kIdlePauseMs = 100;
  // How long the thread's wait for readiness lasts before it looks again.
  static constexpr int kWaitTimeoutMs = 250;

  // The singleton, created on first use. Thread-safe.
  static CVmSocketReactor* instance();
  // Runs `action` on the singleton when one exists (never creates it); for
  // handlers that unregister after the reactor may already be gone.
  static void with_existing(const std::function<void(CVmSocketReactor&)>& action);
  // The reactor whose callback the calling thread is running, or null. A
  // callback unregisters through it: with_existing would take the
  // singleton's lock, which a thread waiting in remove_event_handler for
  // this very callback may hold.
  static CVmSocketReactor* dispatching();
  // Starts the reactor's loop on its own thread (once).
  void start_thread();
  // Stops the loop, joins its thread and deletes the singleton (if any);
  // returns after the thread has left its loop.
  static void stop();

  // Registers (or replaces) the callback of `fd` for one event kind.
  void add_event_handler(int fd, reactor_event event, callback on_event);
  void remove_event_handler(int fd, reactor_event event);
  bool has_event_handler(int fd, reactor_event event) const;

  // One pass of the loop: waits up to timeout_ms for readiness, runs the
  // hooks and dispatches ready callbacks. Returns the callbacks dispatched.
  int run_pass(int timeout_ms);

  // Ends a wait for readiness at once (the next pass looks at the handlers
  // again: a socket just registered, or the stop). Any thread.
  void wake();

  // The pause of a busy pass (setting "reactor_busy_pause_ms", 1 to 100;
  // kBusyPauseMs by default), read when the reactor is made. Not 0: with a
  // UDP socket registered every pass is busy, and the loop would spin.
  int64_t busy_pause_ms() const { return m_busy_pause_ms; }

  static transport_traffic& traffic();
  // The socket-activity stopwatch (VM::socket_activity_timer): restarted by
  // every socket read and every successful send of the reactor-driven UDP
  // and TCP handlers; read from any thread.
  static void restart_socket_activity();
  static int64_t socket_activity_elapsed_ms();
  // The pool's network activity stopwatch (VM::network_activity_timer, read
  // by the web server for the pool's slow mode): restarted only by a TCP
  // peer connection's receive and a send on the shared UDP port.
  static void restart_network_activity();

  CVmSocketReactor(const CVmSocketReactor&) = delete;
  CVmSocketReactor& operator=(const CVmSocketReactor&) = delete;
  ~CVmSocketReactor();

private:
  CVmSocketReactor();

  void tick();
  // Pauses a busy pass; the pause in ms.
  int64_t on_busy();
  void on_idle();
  // The registered keys (into `keys`).
  void registered_keys(std::vector<std::pair<int, uint32_t>>& keys) const;
  // Waits up to wait_ms for the keys' events (or a wake); the keys that
  // fired go into `due`.
  void poll_due(const std::vector<std::pair<int, uint32_t>>& keys, int wait_ms,
                std::vector<std::pair<int, uint32_t>>& due);
  void thread_main();

  VM::UniqueFd m_wake_fd; // eventfd that interrupts a wait; constant
  const int64_t m_busy_pause_ms;

  // Held while callbacks run, so that removal waits for a running callback.
  mutable std::recursive_mutex m_dispatch_mutex;
  mutable std::mutex m_handlers_mutex;
  std::map<std::pair<int, uint32_t>, callback> m_handlers; // guarded by m_handlers_mutex

  std::thread m_thread;
  std::atomic<bool> m_stop{false};

  // Tick state; reactor thread only.
  bool m_ticked = false;
  int64_t m_next_report = 0;
  int64_t m_next_stall_check = 0;
};
