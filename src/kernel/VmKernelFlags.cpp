/*
 * Holds the process-wide flag for loaded tasks and hands out one shared service object.
 */
#include "kernel/VmKernelFlags.h"

#include <atomic>

// Not file-local: vm_kernel_task_testing clears it (clear_tasks_loaded_for_tests).
std::atomic<bool> g_tasks_loaded{false};

bool load_tasks_on_hello() { return false; }

void set_tasks_loaded() { g_tasks_loaded.store(true); }

bool tasks_loaded() { return g_tasks_loaded.load(); }

CVmEmptyService* empty_service_instance() {
  // A local static is initialised once, even when several threads make the first call together.
  static CVmEmptyService* service = new CVmEmptyService(); // never destroyed
  return service;
}
