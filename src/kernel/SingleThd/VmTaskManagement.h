#pragma once
// Starting the kernel's task management.
// Placeholder: only marks the tasks loaded; the module's real code replaces
// the body.

// Creates the task-management resource and adds it to the pool, marks the
// tasks loaded, loads the stored seed files into the task container and
// starts the unfinished tasks. Runs on the task-loading work thread.
void start_task_management();
