#include "kernel/SingleThd/CVmTasksManage.h"

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/Task/CVmEntityTask.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/Task/VmTaskFileUtil.h"

int32_t CVmTasksManage::run() {
  CVmScopedElapsed probe(10, 500);
  if (!m_first_run_done) {
    CVmScopedElapsed first_probe(11, 20);
    first_run();
    m_first_run_done = true;
  }
  CVpTasksMgmt* dispatcher = m_dispatcher;
  if (dispatcher == nullptr) dispatcher = dynamic_cast<CVpTasksMgmt*>(get_global_rate_limit());
  if (dispatcher != nullptr) dispatcher->dispatch();
  return 0;
}

int32_t CVmTasksManage::first_run() {
  // Stored entity tasks can only be rebuilt once their maker is known.
  CVmEntityTask::register_with_factory();
  task_container_load_tasks(get_control_directory());
  // The start-up clean-ups: MP4 analyses of tasks no longer kept, then media
  // folders left empty. They run once the stored tasks are in the container,
  // so that a kept task's analysis and folder are recognised as its own.
  task_container_remove_stale_mp4_analysis();
  task_container_remove_empty_media_folders();
  return 0;
}
