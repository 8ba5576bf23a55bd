#include "kernel/Task/VmPreloadTask.h"

preload_task_info* preload_task_info_instance() {
  static preload_task_info* info = new preload_task_info(); // never freed
  return info;
}

void preload_task_delete(preload_task_info*, const std::string&) {}
