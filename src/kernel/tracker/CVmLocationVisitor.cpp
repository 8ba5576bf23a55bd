#include "kernel/tracker/CVmLocationVisitor.h"

#include <mutex>

namespace {
std::mutex g_mutex;
CVmLocationVisitor* g_instance = nullptr; // released only by the stop sequence
} // namespace

CVmLocationVisitor* CVmLocationVisitor::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmLocationVisitor();
  return g_instance;
}

void CVmLocationVisitor::start() {}

void CVmLocationVisitor::stop() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}
