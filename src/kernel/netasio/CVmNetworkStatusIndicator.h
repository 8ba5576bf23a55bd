#pragma once
// Follows the device's network status (0 none, 1 detected by polling, 2 set
// by the application) and tells every registered observer of each change.
// Placeholder: observers are kept but never called, and nothing polls yet;
// the module's real code replaces it.

#include <cstdint>
#include <mutex>
#include <vector>

class CVmNsiObserver;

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

private:
  CVmNetworkStatusIndicator() = default;

  std::mutex m_mutex;
  std::vector<CVmNsiObserver*> m_observers; // guarded by m_mutex
};
