/*
 * Runs the agent-server client on one background thread that gives each task manager a pass in
 * turn. Managers are added by init, which must come before start because the list is walked
 * without a lock. Stopping asks the managers first, then lets the loop run a limited number of
 * further passes.
 */
#include "kernel/session/cvm_agentd_thread.h"

#include <exception>
#include <mutex>

#include "foundation/VmClock.h"
#include "plugin/Dump/VmDump.h"

namespace {
std::mutex g_agentd_thread_mutex;
std::unique_ptr<ivm_agentd_thread> g_agentd_thread_instance; // guarded by g_agentd_thread_mutex
} // namespace

ivm_agentd_thread* ivm_agentd_thread::instance() {
  std::lock_guard<std::mutex> lock(g_agentd_thread_mutex);
  if (!g_agentd_thread_instance) g_agentd_thread_instance = std::make_unique<cvm_agentd_thread>();
  return g_agentd_thread_instance.get();
}

void ivm_agentd_thread::destroy_instance() {
  std::unique_ptr<ivm_agentd_thread> gone;
  {
    // The instance is only moved out under the lock. Its destructor may join the thread, and that
    // happens after the lock is released, so other callers are not blocked meanwhile.
    std::lock_guard<std::mutex> lock(g_agentd_thread_mutex);
    gone = std::move(g_agentd_thread_instance);
  }
}

cvm_agentd_thread::~cvm_agentd_thread() {
  // Destroying a joinable std::thread would end the process, and run still uses the managers.
  if (m_thread.joinable()) stop();
}

int cvm_agentd_thread::init(ivm_agentd_context* context, uint16_t port) {
  auto manager = std::make_unique<cvm_agentd_task_manager>();
  manager->params().port = port;
  if (context != nullptr) manager->set_context(context);
  m_managers.push_back(std::move(manager));
  return 0;
}

int cvm_agentd_thread::start() {
  if (m_thread.joinable()) return 0;
  m_thread = std::thread([this] { run(); });
  return 0;
}

int cvm_agentd_thread::stop() {
  if (!m_thread.joinable()) return 0;
  // Managers are told before the flag is set, so the counted stop passes can already carry their
  // logouts.
  for (auto& m : m_managers) m->stop();
  m_stopping = true;
  m_thread.join();
  return 0;
}

// The first manager that returns something other than -1 settles the call; with no managers the
// result is -1.
int cvm_agentd_thread::send_proxy_message(const CVpProxyCall& record, const sockaddr_in& remote,
                                          int64_t remote_nat_type) {
  for (auto& m : m_managers) {
    const int r = m->send_proxy(record, remote, remote_nat_type);
    if (r != -1) return r;
  }
  return -1;
}

void cvm_agentd_thread::run() {
  // An exception out of a thread's function ends the process, the application
  // with it: the agent-server thread ends instead.
  try {
    for (auto& m : m_managers) m->initialize();
    int stop_passes = 0;
    for (bool going = true; going;) {
      for (auto& m : m_managers) {
        std::lock_guard<std::recursive_mutex> lock(m->mutex());
        // A -1 from one manager ends the loop for all, though the rest still complete this pass.
        if (m->run_once() == -1) going = false;
      }
      // Once stopping, passes follow each other without a pause, and a
      // logout that cannot go out within kStopPasses passes is given up.
      if (m_stopping && ++stop_passes > kStopPasses) going = false;
      if (going) sleep_ms(kPassMs, &m_stopping);
    }
  } catch (const std::exception& e) {
    if (dump_enabled(18)) dump_write(18, std::string("agent-server thread ended: ") + e.what() + "|");
  }
}
