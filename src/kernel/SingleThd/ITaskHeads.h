#pragma once
// ITaskHeads: the task's side of its MP4 heads list, for the net grid. A task
// that keeps heads implements it next to ITaskForNet; the grid treats a task
// without it as one that has no heads information to give.
// Kernel thread-pool thread.

#include <vector>

#include "kernel/fcb/VmStorageRecords.h"

class ITaskHeads {
public:
  virtual ~ITaskHeads() = default;
  // Fills `heads`; `has_info` enters true and comes back false when the
  // task has no heads information to give.
  virtual void fetch_mp4_heads(std::vector<MP4HeadInfo>& heads, bool& has_info) = 0;
  // Stores a heads list that came from a peer.
  virtual void store_mp4_heads(const std::vector<MP4HeadInfo>& heads) = 0;
};
