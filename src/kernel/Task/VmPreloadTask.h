#pragma once
// The next-episode preload: one record per process holding the extra virtual
// task that downloads the beginning of the next episode.
// Placeholder: the bodies do nothing yet (judge answers false, so no preload
// starts); the module's real code replaces them. The virtual task calls the
// judge, start, step and seed hand-over hooks from its periodic step and its
// metafile sub-task.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"

class CVmVirtualTask;

struct preload_task_info {};

// The record, created empty on first use and never freed.
preload_task_info* preload_task_info_instance();
// Deletes the preload task and its files and clears the record; an empty
// hash always deletes. hash_hex: 40 hex digits or empty.
void preload_task_delete(preload_task_info* info, const std::string& hash_hex);
// True when `task` qualifies for a next-episode preload.
bool preload_judge(preload_task_info* info, CVmVirtualTask& task);
// Creates the preload task of the episode after `hash_hex`; 0 made, 7 one
// exists, 1 empty argument or same hash, 2 no next episode.
int32_t preload_start(preload_task_info* info, const std::string& hash_hex, const std::wstring& json_path,
                      const std::wstring& task_dir);
// Drives the preload task's state while `task` plays.
void preload_step(preload_task_info* info, CVmVirtualTask& task);
// A preload task's downloaded metafile.
void preload_take_seed(preload_task_info* info, const VM::peer& hash, const char* data, int32_t length);
