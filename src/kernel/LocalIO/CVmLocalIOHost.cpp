/*
 * Brings up the UI socket server and the message pump on a private thread pool and takes them down
 * again. start() prepares the pump completely before the pool thread exists, and stop() ends that
 * thread before it touches the singletons, so setup and teardown do not overlap with the services
 * running.
 */
#include "kernel/LocalIO/CVmLocalIOHost.h"

#include "kernel/CVmThreadPool.h"
#include "kernel/LocalIO/CVmLDispatch.h"
#include "kernel/LocalIO/CVmMessagePump.h"
#include "kernel/LocalIO/CVmSocketIO.h"

// Defined here and not in the header because m_pool needs the complete CVmThreadPool type, which
// the header only declares.
CVmLocalIOHost::CVmLocalIOHost() = default;

CVmLocalIOHost::~CVmLocalIOHost() { stop(); }

int32_t CVmLocalIOHost::start(std::unique_ptr<IVmMessageAnalysis> ui_analysis,
                              std::unique_ptr<IVmMessageAnalysis> player_analysis) {
  if (m_started) return 0;
  CVmMessagePump* pump = CVmMessagePump::instance();
  pump->set_ui_analysis(std::move(ui_analysis));
  pump->set_player_analysis(std::move(player_analysis));
  // The analyses must be set before this call, which fails when one is missing. The pump is then
  // destroyed, so a later start() begins with a new one.
  if (pump->init_queues() != 0) {
    CVmMessagePump::destroy_instance();
    return -1;
  }
  CVmSocketIO* server = CVmSocketIO::instance();
  if (server == nullptr) return -1;
  m_pool = std::make_unique<CVmThreadPool>();
  m_pool->add_resource(server, CVmThreadPool::kMainListOnly);
  m_pool->add_resource(pump, CVmThreadPool::kMainListOnly);
  m_pool->start();
  m_started = true;
  return 0;
}

void CVmLocalIOHost::stop() {
  // Makes a second stop() harmless, such as an explicit one followed by the destructor's.
  if (!m_started) return;
  // Must come first: the pool thread runs the server, the pump and the dispatcher that are
  // released next.
  m_pool.reset(); // stops and joins the pool thread
  CVmSocketIO::close_all();
  CVmMessagePump::destroy_instance();
  CVmLDispatch::destroy_instance();
  m_started = false;
}

uint16_t CVmLocalIOHost::port() const {
  CVmSocketIO* server = CVmSocketIO::get_instance();
  return server != nullptr ? server->port() : 0;
}
