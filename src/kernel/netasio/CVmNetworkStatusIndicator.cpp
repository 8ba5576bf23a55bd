#include "kernel/netasio/CVmNetworkStatusIndicator.h"

namespace {
std::mutex g_mutex;
CVmNetworkStatusIndicator* g_instance = nullptr; // released only by stop()
} // namespace

CVmNetworkStatusIndicator* CVmNetworkStatusIndicator::instance() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_instance == nullptr) g_instance = new CVmNetworkStatusIndicator();
  return g_instance;
}

void CVmNetworkStatusIndicator::stop() {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_instance;
  g_instance = nullptr;
}

void CVmNetworkStatusIndicator::add_observer(CVmNsiObserver* observer) {
  if (observer == nullptr) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_observers.push_back(observer);
}

void CVmNetworkStatusIndicator::remove_observer(CVmNsiObserver* observer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::erase(m_observers, observer);
}

void CVmNetworkStatusIndicator::start() {}

void CVmNetworkStatusIndicator::restart_udp_handler() {}
