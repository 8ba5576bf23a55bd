#pragma once
// The socket reactor that drives the kernel's TCP and UDP handlers on a
// thread of its own.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

class CVmSocketReactor {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmSocketReactor* instance();
  // Starts the reactor's run loop on its own thread.
  void start_thread();
  // Stops the reactor, joins its thread and deletes the singleton (if any).
  static void stop();

private:
  CVmSocketReactor() = default;
};
