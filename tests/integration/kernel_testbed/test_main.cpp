// The kernel started by a test keeps threads (pool, configuration store,
// dump) that have no stop, as in the application. The process therefore ends
// without running static destructors under them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "kernel/common/VmSanitizerExit.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(vm_sanitizer_exit_code(rc));
}
