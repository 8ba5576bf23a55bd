#pragma once
// CVmStrategyLiveVmp: the peer strategy of live tasks: admission, download choice, media-server connections and peer maintenance. Its decisions are still the IStrategy defaults; the class
// exists so that the factory hands every grid the strategy of its kind.
// Owned by the task's data facade; kernel thread-pool thread only.

#include "kernel/SingleThd/IStrategy.h"

class CVmStrategyLiveVmp : public IStrategy {
public:
  CVmStrategyLiveVmp() = default;
};
