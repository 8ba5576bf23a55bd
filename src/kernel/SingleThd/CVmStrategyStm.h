#pragma once
// CVmStrategyStm: the request strategy of on-demand tasks: which sub-pieces each peer is asked for, key requests and the fast-peer list. Its decisions are still the IStrategy defaults; the class
// exists so that the factory hands every grid the strategy of its kind.
// Owned by the task's data facade; kernel thread-pool thread only.

#include "kernel/SingleThd/IStrategy.h"

class CVmStrategyStm : public IStrategy {
public:
  CVmStrategyStm() = default;
};
