#pragma once
// The web server's listening socket (the player's HTTP endpoint). Runs on
// the pool thread, on both of its lists.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVmWebServerIO : public CVmThreadResource {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmWebServerIO* instance();
  // Deletes the singleton; the next instance() creates a new one.
  static void destroy_instance();

  // One pass on the pool thread; nothing to do yet.
  int32_t run() override;

private:
  CVmWebServerIO() = default;
};
