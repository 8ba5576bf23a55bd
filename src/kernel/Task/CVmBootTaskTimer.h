#pragma once
// The container's timer steps on the kernel thread pool: tasks stopped for
// storage are stopped and retried (CVmStorageRetry), stored pieces whose
// files changed are checked a few at a time (CVmStoredPieceChecks), and every pass
// gives the boot task one timer step, so a boot whose files never arrive
// answers the application and ends after its 15 seconds even while no grid
// pass calls it, and the next boot request is not refused for ever. The
// boot task's timer step is idempotent, so a grid that also drives it does
// no harm.
//
// Registered by the start sequence; the process-wide instance is never
// destroyed. Thread: the pool thread only (like the boot task itself).

#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVmBootTaskTimer : public CVmThreadResource {
public:
  static CVmBootTaskTimer& instance();

  // One timer step of the boot task the container holds, if any. 0.
  int32_t run() override;
};
