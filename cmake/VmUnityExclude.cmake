# Sources compiled alone rather than in a unity batch (cmake/VmBuildSpeed.cmake),
# by path under the project root, each with the reason it cannot share a batch.
# A unity batch that fails with "redefinition of" or "is ambiguous" means two
# files of one target define the same file-scope name: give the helpers names
# of their own rather than listing the file here.
set(VM_UNITY_EXCLUDE
  # Piece storage and tasks call each other through these two files' entry
  # points, and test programs and fcbtool link fakes of one side in their
  # place (vm_kernel_task_tests, vm_task_integration_tests: piece storage;
  # vm_kernel_fcb_tests, fcbtool: the task entry points). Each stays an
  # object of its own, so that no batch a program needs brings the real
  # entry points along beside the fakes.
  src/kernel/fcb/VmFileSystem.cpp
  src/kernel/Task/VmTaskEntry.cpp
  # The task container takes its control folder from here; the rest of the
  # single-thread batch calls the task entry points, which would bring the
  # real ones beside the fakes of vm_kernel_fcb_tests and fcbtool.
  src/kernel/SingleThd/CVmMetaFile.cpp
)
# Libraries compiled file by file.
set(VM_UNITY_OFF_TARGETS)
