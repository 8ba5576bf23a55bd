#pragma once
// The part of the peer-tracker proxy that owns the peer-tracker client.

#include <memory>
#include <mutex>

#include "kernel/session/ptv_visitor.h"

class CVmPeerTrackerStub {
public:
  virtual ~CVmPeerTrackerStub() = default;

protected:
  std::recursive_mutex m_stub_mutex;
  std::unique_ptr<ptv::i_ptvisitor> m_worker; // null until start_worker
};
