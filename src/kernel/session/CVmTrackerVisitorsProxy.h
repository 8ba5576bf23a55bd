#pragma once
// Holds the task-tracker, peer-tracker and tuner visitor proxies. Runs on the
// pool thread.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVmTrackerVisitorsProxy : public CVmThreadResource {
public:
  // The singleton, created on first use. Thread-safe.
  static CVmTrackerVisitorsProxy* instance();
  // Deletes the visitor proxies and the singleton (if any).
  static void destroy();
  // Creates the three visitor proxies.
  void create_visitors();
  // Marks the three visitor proxies stopped.
  void stop_visitors();

  // One pass on the pool thread; nothing to do yet.
  int32_t run() override;

private:
  CVmTrackerVisitorsProxy() = default;
};
