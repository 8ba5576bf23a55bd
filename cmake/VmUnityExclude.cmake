# Sources compiled alone rather than in a unity batch (cmake/VmBuildSpeed.cmake),
# by path under the project root. VmUnityClashes.cmake batches the targets
# whose files' file-scope names clash so that no batch holds both (generated
# by cmake/vm_unity_clashes.py); below, by hand, the clashes it cannot see (a
# name from a header without "test" in its name, a using-directive that makes
# a name ambiguous).
# A unity batch that fails with "redefinition of" or "is ambiguous" names the
# file to add here, or give the two helpers distinct names. Also here: a
# library file whose functions some test program replaces with fakes of its
# own (the linker then leaves that file's object out of the program, which it
# cannot do when the object is a batch the program needs for other
# functions: "duplicate symbol").
include(VmUnityClashes)
set(VM_UNITY_EXCLUDE
)
# Libraries compiled file by file: test programs and fcbtool replace their
# entry points with fakes (vm_kernel_task_tests, vm_task_integration_tests:
# piece storage; vm_kernel_fcb_tests, fcbtool: task entry points), which
# works only while no object the program needs brings the real ones along.
set(VM_UNITY_OFF_TARGETS vm_kernel_fcb vm_kernel_task)
