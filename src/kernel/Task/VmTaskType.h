#pragma once
// The task kinds (ITaskCommon::get_task_type): one name for each code, used
// wherever a kind is tested or made.

#include <cstdint>

namespace task {

enum task_type : int32_t {
  kFather = 1,
  kEntity = 2,
  kBoot = 3,
  kLive = 4,
  kVirtual = 5,
  kVirtualPreload = 6,
  kSmallVideoHttp = 7,
  kSmallVideo = 8
};

} // namespace task
