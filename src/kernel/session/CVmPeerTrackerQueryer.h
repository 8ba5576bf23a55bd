#pragma once
// The part of the peer-tracker proxy that tells the peer-tracker client which
// tasks run; called on the client's thread. Once stopped it answers nothing.

#include <atomic>

#include "kernel/session/ptv_visitor.h"

class CVmPeerTrackerQueryer : public ptv::i_ptvisitor_querier {
public:
  void query_tasks(std::vector<ptv::task_info>& out) override;

protected:
  std::atomic<bool> m_stopped{false};
};
