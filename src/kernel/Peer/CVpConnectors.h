#pragma once
// The set of outgoing peer connectors. Runs on the pool thread.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVpConnectors : public CVmThreadResource {
public:
  // One pass on the pool thread; nothing to do yet.
  int32_t run() override;
};
