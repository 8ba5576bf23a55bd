#pragma once
// The next-episode preload: one record per process holding the extra virtual
// task that downloads the beginning of the next episode.
// Placeholder: the body does nothing yet; the module's real code replaces it.

#include <string>

struct preload_task_info {};

// The record, created empty on first use and never freed.
preload_task_info* preload_task_info_instance();
// Deletes the preload task and its files and clears the record; an empty
// hash always deletes. hash_hex: 40 hex digits or empty.
void preload_task_delete(preload_task_info* info, const std::string& hash_hex);
