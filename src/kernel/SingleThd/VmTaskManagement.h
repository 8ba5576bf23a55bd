#pragma once
// Starting and stopping the kernel's task management.

#include <cstdint>

// Called once by the start-up step that loads the stored tasks (the
// task-loading work thread): makes the task-management resource, runs it
// once directly (this loads the stored tasks of the control folder into the
// task container and makes one dispatch pass), adds it to the kernel thread
// pool's main list, sets the kernel-wide tasks-loaded flag (so an
// enumeration never reports "loaded" over a half-filled container) and then
// starts the container's unfinished tasks. A second call replaces the
// resource (its first run loads again). Installs the CVmNetGrid factory (the
// start sequence has installed it already, before the first request can
// make a task). Returns the start's result (0).
int32_t start_task_management();
// Takes the resource off the thread pool and frees it; nothing when none
// runs; tasks made afterwards get idle grids again. The stop sequence calls
// it before the dispatcher goes away.
void stop_task_management();
