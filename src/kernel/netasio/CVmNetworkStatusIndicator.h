#pragma once
// The kernel's view of the network: whether there is one (status 0 none,
// 1 found by the reachability probe, 2 reported by the application) and on
// which local IPv4 address. It owns the shared UDP port's subject, opens the
// UDP handler at start, reopens it when the local address changes or a
// restart is asked for (status value 100), and tells its observers (host
// resolver, NAT detector) about every change: 0, 1, 2, or 3 when the local
// address changed and the network is still there.
//
// A poll thread runs one pass (run_pass) every 500 ms. Where the local
// address and the reachability come from can be replaced (tests); by default
// the address is the global information's local IPv4 address and the probe
// looks for an interface that is up with an IPv4 address.
//
// Threads: any. m_mutex (recursive) serialises passes, status changes and
// handler restarts; it is taken before the UDP handler factory's lock and
// is never held while observers are told (from a pass or from
// set_network_status), so an observer holding its own lock may call
// get_local_address.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/netasio/CVmNsiSubject.h"
#include "kernel/netasio/CVmSubject.h"

class CVmNsiObserver;
class CVmObserver;

class CVmNetworkStatusIndicator {
public:
  static constexpr int64_t kPollPeriodMs = 500;
  static constexpr int64_t kStopCheckMs = 100;
  // set_network_status value that asks for a UDP handler restart.
  static constexpr int32_t kRestartRequest = 100;

  enum class reachability { failed, usable, unusable };
  // The local IPv4 address, network byte order (0 when none).
  using address_source = std::function<uint32_t()>;
  using reachability_probe = std::function<reachability()>;
  // Takes a statistics record ("dt=nsi&...").
  using report_sink = std::function<void(const std::string&)>;

  // The singleton, created on first use. Thread-safe. The pointer is valid
  // until stop(); a caller that may race stop() holds shared_instance().
  static CVmNetworkStatusIndicator* instance();
  static std::shared_ptr<CVmNetworkStatusIndicator> shared_instance();
  // Ends and joins the poll thread and drops the singleton (and deletes the
  // UDP handler factory with it), if any; the indicator is deleted when its
  // last holder lets go. No observer is told anything after the poll thread
  // ended.
  static void stop();

  // Registers an observer; the caller keeps it alive until remove_observer.
  void add_observer(CVmNsiObserver* observer);
  // Once it returns the observer is not called any more.
  void remove_observer(CVmNsiObserver* observer);
  // Attaches a UDP message observer to the shared port's subject; 0, or -1
  // when its type is taken (or the observer is null).
  int attach_udp_observer(CVmObserver* observer);

  // Opens the UDP handler on the held local address and UDP port (the
  // global information's listen port at construction), registers the
  // subject, stores the port bound in the global information and starts the
  // poll thread. Attach the UDP observers first. Called once.
  void start();
  // One poll pass: the local-address check (status 1 or 2) or the
  // reachability probe (status 0), then a requested restart.
  void run_pass();
  // Takes the subject from the current handler, replaces the handler by a
  // new one on the held address and port, and registers the subject again.
  int restart_udp_handler();
  // 100 asks for a restart at the next pass; 0, 1, 2 mean the application
  // has a network (status 2); anything else means none (status 0). A change
  // is reported and told to the observers. 0.
  int set_network_status(int32_t value);
  int32_t get_status() const { return m_status.load(); }
  // True between a value of 100 and the pass that serves it.
  bool restart_requested() const { return m_restart_requested.load(); }

  // Opens the handler on `address` (IPv4, network byte order; in-out: the
  // port bound comes back) and registers the subject, holding the address
  // and port for get_local_address. For tools and tests that run the shared
  // port without the poll. 0.
  int open_udp_handler(sockaddr_in& address);
  // The local IPv4 address and UDP port (network byte order) held. 0.
  int get_local_address(uint32_t& address, uint16_t& port) const;
  CVmSubject& subject() { return m_subject; }
  size_t observer_count() const { return m_observers.size(); }

  // Replacements for tests; set before start(). Empty restores the default.
  void set_address_source(address_source source);
  void set_reachability_probe(reachability_probe probe);
  void set_report_sink(report_sink sink);

  // The default probe: an interface that is up and running, not loopback,
  // with an IPv4 address is a usable route.
  static reachability probe_interfaces();

private:
  CVmNetworkStatusIndicator();
  ~CVmNetworkStatusIndicator();

  void end_thread();
  void thread_main();
  // The value to tell after m_mutex is released, or -1 for none.
  // REQUIRES: m_mutex held.
  int32_t check_local_address();
  void probe();
  void report_change(int32_t old_status, int32_t new_status);
  void tell(int32_t value);
  int restart_locked();
  // Opens a handler on m_local_address:m_udp_port, registers the subject
  // and stores the port bound. REQUIRES: m_mutex held.
  void open_handler_locked();

  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_restart_requested{false};
  std::atomic<int32_t> m_status{0};

  mutable std::recursive_mutex m_mutex;
  uint32_t m_local_address = 0; // network order; guarded by m_mutex
  uint16_t m_udp_port = 0;      // network order; guarded by m_mutex
  int32_t m_cell = 0;           // last probe result; guarded by m_mutex
  address_source m_address_source;  // guarded by m_mutex
  reachability_probe m_probe;       // guarded by m_mutex
  report_sink m_report;             // guarded by m_mutex

  CVmNsiSubject m_observers; // has its own lock
  CVmSubject m_subject;      // has its own lock
};

// Forwards to the singleton. 0.
int set_network_status(int32_t value);
// Makes sure the singleton exists. 0.
int check_network_status();
