#include "kernel/LocalIO/CVmSocketIO.h"

#include <mutex>

namespace {
std::mutex g_mutex;
// Deliberately not a static object: the pool thread may still run it while
// the process exits.
CVmSocketIO* g_instance = nullptr;
} // namespace

CVmSocketIO* CVmSocketIO::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmSocketIO();
  return g_instance;
}

void CVmSocketIO::close_all() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}

CVmSocketIO* CVmSocketIO::get_instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_instance;
}

int32_t CVmSocketIO::run() { return 0; }
