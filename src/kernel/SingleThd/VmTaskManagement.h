#pragma once
// Starting the kernel's task management.
// Placeholder: the body does nothing yet; the module's real code replaces it.

// Creates the task-management resource and adds it to the pool, marks the
// tasks loaded, loads the stored seed files into the task container and
// starts the unfinished tasks. Runs on the task-loading work thread.
void start_task_management();
