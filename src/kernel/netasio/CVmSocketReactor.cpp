#include "kernel/netasio/CVmSocketReactor.h"

#include <mutex>

namespace {
std::mutex g_mutex;
CVmSocketReactor* g_instance = nullptr; // released only by the stop sequence
} // namespace

CVmSocketReactor* CVmSocketReactor::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmSocketReactor();
  return g_instance;
}

void CVmSocketReactor::start_thread() {}

void CVmSocketReactor::stop() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}
