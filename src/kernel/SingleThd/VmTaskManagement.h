#pragma once
// Starting the kernel's task management.
// Placeholder until download scheduling lands: it makes no task-management
// resource; it reloads the stored tasks and then marks them loaded.

// Installs the entity-task maker in the task factory, loads the stored tasks
// from the control folder into the task container (fathers, then tasks, then
// restarts what was running) and then sets the kernel-wide tasks-loaded flag,
// so an enumeration never reports "loaded" over a half-filled container.
// Runs on the task-loading work thread; the container serialises the load
// against the pool thread's task creation with its own lock.
void start_task_management();
