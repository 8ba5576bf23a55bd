#include "kernel/SingleThd/VmTaskManagement.h"

#include "kernel/VmKernelFlags.h"

void start_task_management() { set_tasks_loaded(); }
