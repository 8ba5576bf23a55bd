#pragma once
// Kernel-wide switches and flags of the start sequence that modules above the
// core read (UI connection, UI message analysis, task management, flash
// handler). Each flag is one atomic word, false at load.

#include <cstdint>

// The kernel always runs in active mode: port type 2 for the statistics
// reporter, the plain (not "_sli") connect counters, report version 2.
constexpr bool is_active_mode() { return true; }

// Whether the UI connection's hello loads the stored tasks. Nothing sets it:
// the task-loading work thread loads them at start.
bool load_tasks_on_hello();

// Set once by task management when the stored tasks are loaded; never cleared
// by the kernel (tests clear it to start the task layer afresh, through
// clear_tasks_loaded_for_tests of the test-only library
// vm_kernel_task_testing, which no program links).
void set_tasks_loaded();
bool tasks_loaded();
void clear_tasks_loaded_for_tests();

// The empty service object made at kernel start; its one query answers 0.
class CVmEmptyService {
public:
  int32_t empty_service_value() const { return 0; }
};

// Created on first use (the start sequence's step that makes the kernel's
// process-wide objects) and never destroyed.
CVmEmptyService* empty_service_instance();
