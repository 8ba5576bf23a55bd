#include "kernel/session/CVmLoginServerVisitor.h"

#include <mutex>

namespace {
std::mutex g_mutex;
CVmLoginServerVisitor* g_instance = nullptr; // released only by the stop sequence
} // namespace

CVmLoginServerVisitor* CVmLoginServerVisitor::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmLoginServerVisitor();
  return g_instance;
}

void CVmLoginServerVisitor::stop() {}

void CVmLoginServerVisitor::destroy_instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}
