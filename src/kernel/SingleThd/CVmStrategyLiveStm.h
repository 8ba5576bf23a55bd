#pragma once
// CVmStrategyLiveStm: the request strategy of live tasks: chunk-information requests and segment requests. Its decisions are still the IStrategy defaults; the class
// exists so that the factory hands every grid the strategy of its kind.
// Owned by the task's data facade; kernel thread-pool thread only.

#include "kernel/SingleThd/IStrategy.h"

class CVmStrategyLiveStm : public IStrategy {
public:
  CVmStrategyLiveStm() = default;
};
