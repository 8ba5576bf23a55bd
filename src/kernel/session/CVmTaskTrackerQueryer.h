#pragma once
// The part of the task-tracker proxy that answers the tracker client's
// questions (a task's figures, the kernel's own addresses) on the client's
// thread.

#include <atomic>

#include "kernel/tracker/tracker_common.h"

class CVmTaskTrackerQueryer : public tracker_common::i_task_queryer {
public:
  // Unless stopped: the hash goes into the record and the task subsystem fills
  // the rest (bounded wait). Returns 0.
  int query_task(const std::string& hash, tracker_common::task_info_t& record) override;
  void get_client_info(tracker_common::tracker_client_info_t& record) override;
  // The proxy never asks for an announce out of turn.
  void announce_due(const std::string& hash, bool& due) override;

protected:
  std::atomic<bool> m_stopped{false};
};
