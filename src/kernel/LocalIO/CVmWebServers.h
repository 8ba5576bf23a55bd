#pragma once
// The local HTTP server: request parsing, routing and handlers for the
// player. Runs on the pool thread.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVmWebServers : public CVmThreadResource {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmWebServers* instance();
  // Deletes the singleton; the next instance() creates a new one.
  static void destroy_instance();

  // One pass on the pool thread; nothing to do yet.
  int32_t run() override;

private:
  CVmWebServers() = default;
};
