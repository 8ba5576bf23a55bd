#include "kernel/session/CVmLoginServerVisitor.h"

#include <mutex>

#include "kernel/session/CVmLoginServerContext.h"
#include "kernel/session/cvm_lsv_thread.h"
#include "kernel/session/lsv_server.h"

namespace {
std::mutex g_login_server_visitor_mutex;
std::unique_ptr<CVmLoginServerVisitor>
    g_login_server_visitor_instance; // guarded by g_login_server_visitor_mutex
} // namespace

CVmLoginServerVisitor::CVmLoginServerVisitor()
    : m_thread(ivm_lsv_thread::instance()), m_context(std::make_unique<CVmLoginServerContext>()) {}

CVmLoginServerVisitor::~CVmLoginServerVisitor() = default;

CVmLoginServerVisitor* CVmLoginServerVisitor::instance() {
  std::lock_guard<std::mutex> lock(g_login_server_visitor_mutex);
  if (!g_login_server_visitor_instance)
    g_login_server_visitor_instance.reset(new CVmLoginServerVisitor());
  return g_login_server_visitor_instance.get();
}

int CVmLoginServerVisitor::start() {
  if (m_started.exchange(true)) return 0;
  // The configured port stands in for the fixed 8080 so that a test bed can
  // move the server; lsv_server_port() answers 8080 by default.
  m_thread->init(m_context.get(), lsv_server_port());
  m_thread->start();
  return 0;
}

void CVmLoginServerVisitor::stop() {
  if (m_started) m_thread->stop();
}

void CVmLoginServerVisitor::destroy_instance() {
  std::unique_ptr<CVmLoginServerVisitor> gone;
  {
    std::lock_guard<std::mutex> lock(g_login_server_visitor_mutex);
    gone = std::move(g_login_server_visitor_instance);
  }
  if (gone) {
    // The thread object refers to the context: it goes first.
    ivm_lsv_thread::destroy_instance();
    gone->m_started = false;
    gone.reset();
  }
}

int send_login_server_command(int kind, const uint8_t* content_id, uint32_t first, uint32_t second) {
  return CVmLoginServerVisitor::instance() != nullptr
             ? ivm_lsv_thread::instance()->send_command(kind, content_id, first, second)
             : 0;
}
