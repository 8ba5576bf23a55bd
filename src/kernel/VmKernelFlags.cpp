#include "kernel/VmKernelFlags.h"

#include <atomic>

namespace {
std::atomic<bool> g_tasks_loaded{false};
} // namespace

bool load_tasks_on_hello() { return false; }

void set_tasks_loaded() { g_tasks_loaded.store(true); }

bool tasks_loaded() { return g_tasks_loaded.load(); }

void clear_tasks_loaded_for_tests() { g_tasks_loaded.store(false); }

CVmEmptyService* empty_service_instance() {
  static CVmEmptyService* service = new CVmEmptyService(); // never destroyed
  return service;
}
