/*
 * Picks the on-demand or the live class for a grid's strategies and context. One grid needs the
 * same on_demand value in all three calls: the live request strategy casts its context to
 * CVmLiveContext and requests nothing when the cast fails.
 */
#include "kernel/SingleThd/CVmStrategyFactory.h"

#include "kernel/SingleThd/CVmLiveContext.h"
#include "kernel/SingleThd/CVmMgmtContext.h"
#include "kernel/SingleThd/CVmStrategyLiveStm.h"
#include "kernel/SingleThd/CVmStrategyLiveVmp.h"
#include "kernel/SingleThd/CVmStrategyStm.h"
#include "kernel/SingleThd/CVmStrategyVmp.h"

CVmStrategyFactory& CVmStrategyFactory::instance() {
  // Built once, on the first call, even if several threads make it together.
  static CVmStrategyFactory* s_factory = new CVmStrategyFactory();
  return *s_factory;
}

std::unique_ptr<IStrategy> CVmStrategyFactory::create_peer_strategy(bool on_demand) {
  if (on_demand) return std::make_unique<CVmStrategyVmp>();
  return std::make_unique<CVmStrategyLiveVmp>();
}

std::unique_ptr<IStrategy> CVmStrategyFactory::create_request_strategy(bool on_demand) {
  if (on_demand) return std::make_unique<CVmStrategyStm>();
  return std::make_unique<CVmStrategyLiveStm>();
}

std::unique_ptr<IContext> CVmStrategyFactory::create_context(bool on_demand) {
  if (on_demand) return std::make_unique<CVmMgmtContext>();
  return std::make_unique<CVmLiveContext>();
}
