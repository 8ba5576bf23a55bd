#include "kernel/session/CVmAgentdVisitor.h"

#include <mutex>

namespace {
std::mutex g_mutex;
CVmAgentdVisitor* g_instance = nullptr; // released only by the stop sequence
} // namespace

CVmAgentdVisitor* CVmAgentdVisitor::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmAgentdVisitor();
  return g_instance;
}

void CVmAgentdVisitor::start() {}

void CVmAgentdVisitor::stop() {}

void CVmAgentdVisitor::destroy_instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}
