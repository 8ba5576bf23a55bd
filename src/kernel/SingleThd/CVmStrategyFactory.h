#pragma once
// CVmStrategyFactory: makes a grid's strategies and data context by task
// kind (on_demand: every task type but live). Each call returns a new object
// the caller owns. One process-wide instance, never destroyed; stateless.

#include <memory>

#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IStrategy.h"

class CVmStrategyFactory {
public:
  static CVmStrategyFactory& instance();

  // On demand: CVmStrategyVmp; live: CVmStrategyLiveVmp.
  std::unique_ptr<IStrategy> create_peer_strategy(bool on_demand);
  // On demand: CVmStrategyStm; live: CVmStrategyLiveStm.
  std::unique_ptr<IStrategy> create_request_strategy(bool on_demand);
  // On demand: CVmMgmtContext; live: CVmLiveContext.
  std::unique_ptr<IContext> create_context(bool on_demand);
};
