#include "kernel/session/cvm_lsv_thread.h"

#include <exception>
#include <mutex>

#include "foundation/VmClock.h"
#include "plugin/Dump/VmDump.h"

namespace {
std::mutex g_lsv_thread_mutex;
std::unique_ptr<ivm_lsv_thread> g_lsv_thread_instance; // guarded by g_lsv_thread_mutex
} // namespace

ivm_lsv_thread* ivm_lsv_thread::instance() {
  std::lock_guard<std::mutex> lock(g_lsv_thread_mutex);
  if (!g_lsv_thread_instance) g_lsv_thread_instance = std::make_unique<cvm_lsv_thread>();
  return g_lsv_thread_instance.get();
}

void ivm_lsv_thread::destroy_instance() {
  std::unique_ptr<ivm_lsv_thread> gone;
  {
    std::lock_guard<std::mutex> lock(g_lsv_thread_mutex);
    gone = std::move(g_lsv_thread_instance);
  }
}

cvm_lsv_thread::cvm_lsv_thread() : m_manager(std::make_unique<cvm_lsv_task_manager>()) {}

cvm_lsv_thread::~cvm_lsv_thread() {
  // A thread still running here was never stopped; it must not outlive its
  // manager, so it is logged out first.
  if (m_thread.joinable()) stop();
}

int cvm_lsv_thread::init(ivm_lsv_context* context, uint16_t port) {
  m_manager->state().server_port = port;
  if (context != nullptr) m_manager->set_context(context);
  return 0;
}

int cvm_lsv_thread::start() {
  if (m_thread.joinable()) return 0;
  m_thread = std::thread([this] { run(); });
  return 0;
}

int cvm_lsv_thread::stop() {
  if (!m_thread.joinable()) return 0;
  m_manager->stop();
  m_stopping = true;
  m_thread.join();
  return 0;
}

int cvm_lsv_thread::send_command(int kind, const uint8_t* content_id, uint32_t first, uint32_t second) {
  return m_manager->queue_report(kind, content_id, static_cast<uint16_t>(first), static_cast<uint16_t>(second));
}

void cvm_lsv_thread::run() {
  // An exception out of a thread's function ends the process, the application
  // with it: the login-server thread ends instead.
  try {
    m_manager->initialize();
    int stop_passes = 0;
    for (;;) {
      int r;
      {
        std::lock_guard<std::recursive_mutex> lock(m_manager->mutex());
        r = m_manager->run_once();
      }
      if (r == -1) break;
      // Once stopping, passes follow each other without a pause, and a
      // logout that cannot go out within kStopPasses passes is given up.
      if (m_stopping && ++stop_passes > kStopPasses) break;
      sleep_ms(kPassMs, &m_stopping);
    }
  } catch (const std::exception& e) {
    if (dump_enabled(19)) dump_write(19, std::string("login-server thread ended: ") + e.what() + "|");
  }
}
