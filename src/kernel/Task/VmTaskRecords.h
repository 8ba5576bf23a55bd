#pragma once
// Plain records that carry task parameters and answers between the message
// analysis, the container, the factory and the task kinds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "kernel/LocalIO/VmTaskRecords.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/fcb/VmStorageRecords.h"
#include "kernel/session/ptv_visitor.h" // ptv::task_info

class CVmVmpSubTask;
class CVmJsonSubTask;
class IVpPersist;
class CVmPlayChokeReport;
class CVmTaskPlayManagement;
class CVmEntitySubTask;

namespace task {

// Task states kept in the control data.
inline constexpr int32_t kStateRunning = 1281;
inline constexpr int32_t kStateStopped = 1282;
inline constexpr int32_t kStatePaused = 1283;
inline constexpr int32_t kStateRebuild = 1284;

} // namespace task


namespace message {

// The companions a task receives from the factory; the task takes them over
// when set_collaborators answers 0, otherwise they die with the record.
struct task_collaborators {
  std::unique_ptr<CVmVmpSubTask> vmp_subtask;
  std::unique_ptr<CVmJsonSubTask> json_subtask;
  std::unique_ptr<IVpPersist> control_data;
  std::unique_ptr<CVmPlayChokeReport> play_choke_report;
  std::unique_ptr<CVmPlayChokeReport> live_play_choke_report;
  std::unique_ptr<CVmTaskPlayManagement> play_management;
  std::unique_ptr<CVmEntitySubTask> entity_subtask;

  task_collaborators();
  ~task_collaborators();
  task_collaborators(task_collaborators&&) noexcept;
  task_collaborators& operator=(task_collaborators&&) noexcept;
};

// Deletes every member and clears it.
void release_task_collaborators(task_collaborators& record);

struct create_dat_param {
  std::wstring control_path;
  std::wstring task_url;
  std::wstring save_dir;
};

// What the factory needs to make an entity task for one seed file.
struct create_entity_task_param {
  VM::peer hash;
  VM::peer second;
  std::wstring seed_path;
  std::wstring json_path;
  std::wstring task_url;
  std::wstring save_dir;
  uint64_t task_size = 0;
  uint8_t copyright = 0;
  uint32_t piece_count = 0;
};

} // namespace message
