#include "kernel/nat/nat_sessions.h"

#include <mutex>

namespace VM {

namespace {
std::mutex g_mutex;
nat_sessions* g_instance = nullptr; // lives until the process ends
} // namespace

nat_sessions* nat_sessions::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new nat_sessions();
  return g_instance;
}

int32_t nat_sessions::run() { return 0; }

} // namespace VM
