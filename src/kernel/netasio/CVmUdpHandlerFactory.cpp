#include "kernel/netasio/CVmUdpHandlerFactory.h"

#include <mutex>

namespace {
std::mutex g_mutex;
CVmUdpHandlerFactory* g_instance = nullptr; // released only by the stop sequence
} // namespace

CVmUdpHandlerFactory* CVmUdpHandlerFactory::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmUdpHandlerFactory();
  return g_instance;
}

void CVmUdpHandlerFactory::set_handler_type(int32_t) {}

void CVmUdpHandlerFactory::remove_handler() {}
