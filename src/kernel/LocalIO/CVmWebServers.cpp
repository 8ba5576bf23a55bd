#include "kernel/LocalIO/CVmWebServers.h"

#include <mutex>

namespace {
std::mutex g_mutex;
// Deliberately not a static object: the pool thread may still run it while
// the process exits.
CVmWebServers* g_instance = nullptr;
} // namespace

CVmWebServers* CVmWebServers::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmWebServers();
  return g_instance;
}

void CVmWebServers::destroy_instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}

int32_t CVmWebServers::run() { return 0; }
