#pragma once
// The kernel's UI socket server: the loopback endpoint the application's
// transport connects to. Runs on the pool thread.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVmSocketIO : public CVmThreadResource {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmSocketIO* instance();
  // Closes the listen socket and every connection and deletes the singleton.
  static void close_all();
  // The singleton or null, without creating it.
  static CVmSocketIO* get_instance();

  // One pass on the pool thread; nothing to do yet.
  int32_t run() override;

private:
  CVmSocketIO() = default;
};
