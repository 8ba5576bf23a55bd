#include "kernel/natdetector/CVmNatInterface.h"

#include <mutex>

#include "kernel/natdetector/CVmNatDetectorThread.h"

namespace {
std::mutex g_mutex;
CVmNatDetectorThread* g_instance = nullptr; // lives until the process ends
} // namespace

CVmNatDetectorThread* CVmNatInterface::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmNatDetectorThread();
  return g_instance;
}

nat_info CVmNatInterface::get_nat_info() const { return nat_info(); }
