#include "kernel/session/CVmTrackerVisitorsProxy.h"

#include <mutex>

namespace {
std::mutex g_mutex;
// Deliberately not a static object: the pool thread may still run it while
// the process exits.
CVmTrackerVisitorsProxy* g_instance = nullptr;
} // namespace

CVmTrackerVisitorsProxy* CVmTrackerVisitorsProxy::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmTrackerVisitorsProxy();
  return g_instance;
}

void CVmTrackerVisitorsProxy::destroy() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}

void CVmTrackerVisitorsProxy::create_visitors() {}

void CVmTrackerVisitorsProxy::stop_visitors() {}

int32_t CVmTrackerVisitorsProxy::run() { return 0; }
