/*
 * Defines the record's special members where its companion classes are complete, since unique_ptr
 * needs the full type to delete one.
 */
#include "kernel/Task/VmTaskRecords.h"

#include "kernel/Task/CVmEntitySubTask.h"
#include "kernel/Task/CVmJsonSubTask.h"
#include "kernel/Task/CVmPlayChokeReport.h"
#include "kernel/Task/CVmTaskPlayManagement.h"
#include "kernel/Task/CVmVmpSubTask.h"
#include "kernel/fcb/IVpPersist.h"

namespace message {
task_collaborators::task_collaborators() = default;
task_collaborators::~task_collaborators() = default;
task_collaborators::task_collaborators(task_collaborators&&) noexcept = default;
task_collaborators& task_collaborators::operator=(task_collaborators&&) noexcept = default;

// Move-assigning an empty record deletes the old companions and leaves the record ready for reuse.
void release_task_collaborators(task_collaborators& r) { r = task_collaborators(); }
} // namespace message
