/*
 * Builds the two strategies and the context for one kind of task and runs the calls that involve
 * more than one of them. A dispatch pass hands the same context to the request strategy and then
 * the peer strategy, so the second sees what the first changed there.
 */
#include "kernel/SingleThd/CVmMgmtFacade.h"

#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVmStrategyFactory.h"

CVmMgmtFacade::CVmMgmtFacade(CVmPeersPool* pool, IForTask* task, bool on_demand) {
  CVmStrategyFactory& factory = CVmStrategyFactory::instance();
  m_request = factory.create_request_strategy(on_demand);
  m_peer = factory.create_peer_strategy(on_demand);
  m_context = factory.create_context(on_demand);
  m_context->set_peers_pool(pool);
  m_context->set_task(task);
}

CVmMgmtFacade::~CVmMgmtFacade() {
  m_request.reset();
  m_peer.reset();
  m_context.reset();
}

int32_t CVmMgmtFacade::rebuild_peer_sets() {
  m_request->on_dispatch(m_context.get());
  return m_peer->build_download_peers(m_context.get());
}

void CVmMgmtFacade::set_play_status(int32_t value) {
  m_peer->set_play_status(value);
  m_context->set_play_status(value);
}
