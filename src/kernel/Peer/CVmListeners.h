#pragma once
// The kernel's incoming-peer listeners. Runs on the pool thread.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <netinet/in.h>

#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVmListeners : public CVmThreadResource {
public:
  // Creates a reliable-UDP listener on the address (unless disabled by
  // configuration) and holds it: 0 when a listener is held, else -1.
  int32_t listen(const sockaddr_in& address);
  // One pass on the pool thread; nothing to do yet.
  int32_t run() override;
};
