#pragma once
// The one-shot start-up resource: run() brings every kernel service up in a
// fixed order (statistics reporters, UI socket server, resolver, transport,
// trackers, web server, NAT, message pump, peers, agent server, reliable UDP,
// stored tasks, piece storage threads) and registers the pool resources.
// Built on the stack of kernel_start(), run once on its thread, never put on
// the pool. Results of the services are ignored: a service that fails to come
// up is simply missing.

#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVmInit : public CVmThreadResource {
public:
  // REQUIRES: the global information and the pool exist and the start
  // record's fields and persisted items are loaded. Returns 0.
  int32_t run() override;
};
