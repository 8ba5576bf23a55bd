#include "kernel/Task/VmPreloadTask.h"

preload_task_info* preload_task_info_instance() {
  static preload_task_info* info = new preload_task_info(); // never freed
  return info;
}

void preload_task_delete(preload_task_info*, const std::string&) {}
bool preload_judge(preload_task_info*, CVmVirtualTask&) { return false; }
int32_t preload_start(preload_task_info*, const std::string&, const std::wstring&, const std::wstring&) { return 2; }
void preload_step(preload_task_info*, CVmVirtualTask&) {}
void preload_take_seed(preload_task_info*, const VM::peer&, const char*, int32_t) {}
