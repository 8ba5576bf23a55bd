#include "kernel/SingleThd/VmTaskManagement.h"

#include "kernel/Task/CVmEntityTask.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmTaskEntry.h"
#include "kernel/VmKernelFlags.h"

void start_task_management() {
  // Stored entity tasks can only be rebuilt once their maker is known.
  CVmEntityTask::register_with_factory();
  task_container_load_tasks(CVmTaskContainer::instance().get_contorl_path());
  set_tasks_loaded();
}
