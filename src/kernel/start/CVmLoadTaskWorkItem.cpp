/*
 * State 2 is set only after start_task_management() has returned.
 */
#include "kernel/start/CVmLoadTaskWorkItem.h"

#include "kernel/SingleThd/VmTaskManagement.h"

void CVmLoadTaskWorkItem::begin() { set_state(1); }

void CVmLoadTaskWorkItem::work() {
  start_task_management();
  set_state(2);
}
