#include "kernel/LocalIO/CVmWebServerIO.h"

#include <mutex>

namespace {
std::mutex g_mutex;
// Deliberately not a static object: the pool thread may still run it while
// the process exits.
CVmWebServerIO* g_instance = nullptr;
} // namespace

CVmWebServerIO* CVmWebServerIO::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmWebServerIO();
  return g_instance;
}

void CVmWebServerIO::destroy_instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}

int32_t CVmWebServerIO::run() { return 0; }
