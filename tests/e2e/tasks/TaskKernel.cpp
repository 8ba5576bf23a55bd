// TaskKernel is VM::VmKernelProcess of the testbed support library; this
// file stays so that the test programs listing it build unchanged.
#include "tests/e2e/tasks/TaskKernel.h"
