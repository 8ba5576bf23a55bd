#include "kernel/netasio/CVmNetworkStatusIndicator.h"

#include "kernel/netasio/CVmObserver.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"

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
  if (g_instance != nullptr) {
    // The factory goes with the indicator, so no handler keeps a pointer to
    // the subject that is deleted here.
    CVmUdpHandlerFactory::destroy_instance();
  }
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

int CVmNetworkStatusIndicator::attach_udp_observer(CVmObserver* observer) {
  return observer != nullptr ? observer->attach(&m_subject) : -1;
}

int CVmNetworkStatusIndicator::open_udp_handler(sockaddr_in& address) {
  CVmUdpHandlerFactory* factory = CVmUdpHandlerFactory::instance();
  factory->take_subject();
  factory->open(address);
  m_subject.register_with_handler();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_local_address = address.sin_addr.s_addr;
  m_local_port = address.sin_port;
  return 0;
}

int CVmNetworkStatusIndicator::get_local_address(uint32_t& address, uint16_t& port) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  address = m_local_address;
  port = m_local_port;
  return 0;
}
