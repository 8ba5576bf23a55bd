#pragma once
// Follows the device's network status (0 none, 1 detected by polling, 2 set
// by the application) and tells every registered observer of each change.
// Placeholder: observers are kept but never called, and nothing polls yet;
// the module's real code replaces it. It already owns the shared UDP port's
// subject, so services can attach their UDP observers, and it can open the
// UDP handler on request (open_udp_handler).

#include <netinet/in.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "kernel/netasio/CVmSubject.h"

class CVmNsiObserver;
class CVmObserver;

class CVmNetworkStatusIndicator {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmNetworkStatusIndicator* instance();
  // Stops and joins the poll thread and deletes the singleton (if any).
  static void stop();
  // Registers an observer; the caller keeps ownership and keeps it alive
  // while the indicator exists.
  void add_observer(CVmNsiObserver* observer);
  // Unregisters an observer; once it returns the indicator no longer calls
  // it, so the observer may be deleted.
  void remove_observer(CVmNsiObserver* observer);
  // Attaches the transport observers, opens the UDP handler on the local
  // address and starts the reachability poll.
  void start();
  // Reopens the UDP handler on the current local address.
  void restart_udp_handler();

  // Attaches a UDP message observer to the shared port's subject; 0, or -1
  // when its type is taken.
  int attach_udp_observer(CVmObserver* observer);
  // Opens the shared UDP handler on `address` (IPv4, network byte order;
  // in-out: the port actually bound comes back) and registers the subject
  // with it. Records the address for get_local_address. 0.
  int open_udp_handler(sockaddr_in& address);
  // The local IPv4 address and UDP port (network byte order) last recorded.
  int get_local_address(uint32_t& address, uint16_t& port) const;
  CVmSubject& subject() { return m_subject; }

private:
  CVmNetworkStatusIndicator() = default;

  mutable std::mutex m_mutex;
  std::vector<CVmNsiObserver*> m_observers; // guarded by m_mutex
  uint32_t m_local_address = 0;             // guarded by m_mutex
  uint16_t m_local_port = 0;                // guarded by m_mutex
  CVmSubject m_subject;                     // has its own lock
};
