#pragma once
// The e2e tests' kernel process: vmkerneld as a child over a home folder the
// test keeps (see testbed/support/VmKernelProcess.h).

#include <string>

#include "testbed/support/VmKernelProcess.h"
#include "vm_test_dirs.h"

namespace vmtask_e2e {

inline const std::string kVmkerneld = std::string(VM_BINARY_DIR) + "/bin/vmkerneld";
inline const std::string kVmkctl = std::string(VM_BINARY_DIR) + "/bin/vmkctl";

using TaskKernel = VM::VmKernelProcess;

} // namespace vmtask_e2e
