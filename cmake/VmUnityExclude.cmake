# Sources compiled alone rather than in a unity batch (cmake/VmBuildSpeed.cmake),
# by path under the project root, each with the reason it cannot share a batch.
# A unity batch that fails with "redefinition of" or "is ambiguous" means two
# files of one target define the same file-scope name: give the helpers names
# of their own rather than listing the file here.
set(VM_UNITY_EXCLUDE
)
# Libraries compiled file by file: test programs and fcbtool replace their
# entry points with fakes (vm_kernel_task_tests, vm_task_integration_tests:
# piece storage; vm_kernel_fcb_tests, fcbtool: task entry points), which
# works only while no object the program needs brings the real ones along.
set(VM_UNITY_OFF_TARGETS vm_kernel_fcb vm_kernel_task)
