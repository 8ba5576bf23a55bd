#pragma once
// Starting and stopping the kernel's task management.

#include <cstdint>

// Called once by the start-up step that loads the stored tasks (the
// task-loading work thread): makes the task-management resource and, while
// no resource of the kernel thread pool runs, sets the kernel-wide
// tasks-loaded flag, runs the resource once directly (its first run loads the
// stored tasks of the control folder into the task container and starts the
// unfinished ones, then one dispatch pass) and adds it to the pool's main
// list. No request the UI socket takes comes between the load and the start.
// A second call replaces the resource (its first run loads again). Installs
// the CVmNetGrid factory (the start sequence has installed it already,
// before the first request can make a task). Returns 0.
int32_t start_task_management();
// Takes the resource off the thread pool and frees it; nothing when none
// runs; tasks made afterwards get idle grids again. The stop sequence calls
// it before the dispatcher goes away.
void stop_task_management();
