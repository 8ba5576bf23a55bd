// The task layer's resets for tests: each empties a process-wide object so
// that the next case starts afresh. Kept out of vm_kernel_task so that no
// program carries them.

#include "kernel/Task/CVmBootTask.h"
#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/VmStoredPieceCheck.h"
#include "kernel/VmKernelFlags.h"

#include <atomic>

// The flag of set_tasks_loaded (kernel/VmKernelFlags.cpp).
extern std::atomic<bool> g_tasks_loaded;

void CVmTaskContainer::reset_for_tests() {
  std::lock_guard lock(m_mutex);
  {
    std::lock_guard map_lock(m_map_mutex);
    m_tasks.clear();
  }
  m_father_of.clear();
  m_father_files.clear();
  m_control_path.clear();
  m_boot_task.reset();
  m_memory_task.clear();
  m_running.clear();
  m_paused.clear();
  m_rate_decreased = false;
  m_previous_rate = 0;
  m_previous_rate_type = 0;
  m_started_count = 0;
}

void CVmStoredPieceChecks::reset_for_tests() {
  std::lock_guard lock(m_mutex);
  m_checks.clear();
}

void CVmStorageRetry::reset_for_tests() {
  std::lock_guard lock(m_mutex);
  m_entries.clear();
}

void clear_tasks_loaded_for_tests() { g_tasks_loaded.store(false); }
