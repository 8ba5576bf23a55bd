/*
 * Advances the boot task, then the storage retries, then the stored-piece checks, one call each
 * per pass, and always returns 0.
 */
#include "kernel/Task/CVmBootTaskTimer.h"

#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmStoredPieceCheck.h"

CVmBootTaskTimer& CVmBootTaskTimer::instance() {
  static CVmBootTaskTimer* timer = new CVmBootTaskTimer(); // outlives the pool thread
  return *timer;
}

int32_t CVmBootTaskTimer::run() {
  CVmTaskContainer::instance().run_boot_task();
  CVmStorageRetry::instance().run();
  CVmStoredPieceChecks::instance().run();
  return 0;
}
