#pragma once
// CVmTasksManage: the task-management resource on the kernel thread pool's
// main list. Its first run hands the stored tasks of the control folder to
// the task container, which loads them and starts the unfinished ones, and
// clears what no kept task uses; every run is one dispatch pass of the
// kernel's task dispatcher (CVpTasksMgmt). Runs on the pool thread (the
// first run on the thread that calls start_task_management, while no pool
// resource runs).

#include <cstdint>

#include "kernel/CVmThreadResource.h"

class CVpTasksMgmt;

class CVmTasksManage : public CVmThreadResource {
public:
  // `dispatcher` null: the kernel's registered global rate limit.
  explicit CVmTasksManage(CVpTasksMgmt* dispatcher = nullptr) : m_dispatcher(dispatcher) {}

  int32_t run() override;
  // Loads and starts the stored tasks (the container's result is not looked
  // at), then removes stale MP4 analyses and empty media folders.
  int32_t first_run();
  bool first_run_done() const { return m_first_run_done; }

private:
  CVpTasksMgmt* m_dispatcher;
  bool m_first_run_done = false;
};
