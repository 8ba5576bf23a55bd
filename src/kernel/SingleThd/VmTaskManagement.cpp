#include "kernel/SingleThd/VmTaskManagement.h"

void start_task_management() {}
