#pragma once
// The work item that loads the stored tasks at start-up, on a work thread of
// its own so the pool thread never waits for it: begin() only advances, work()
// starts task management (which adds the task-management resource to the
// pool, marks the tasks loaded, loads the stored seeds and starts unfinished
// tasks).

#include "kernel/CVmWorkItem.h"

class CVmLoadTaskWorkItem : public CVmWorkItem {
public:
  void begin() override;
  void work() override;
};
