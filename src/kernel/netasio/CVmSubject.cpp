#include "kernel/netasio/CVmSubject.h"

#include "kernel/netasio/CVmObserver.h"
#include "kernel/netasio/CVmUdpData.h"
#include "kernel/netasio/CVmUdpHandlerFactory.h"

CVmSubject::~CVmSubject() {
  // The link lock keeps an observer that is being destroyed on another
  // thread from reaching this subject after its entry was read here.
  std::lock_guard links(CVmObserver::link_mutex());
  std::lock_guard lock(m_mutex);
  for (const auto& [type, observer] : m_observers) {
    observer->forget_subject(this);
  }
  m_observers.clear();
}

int CVmSubject::attach(CVmObserver* observer) {
  if (observer == nullptr) {
    return -1;
  }
  std::lock_guard lock(m_mutex);
  return m_observers.emplace(observer->get_type(), observer).second ? 0 : -1;
}

CVmObserver* CVmSubject::detach(int type) {
  std::lock_guard lock(m_mutex);
  auto found = m_observers.find(type);
  if (found == m_observers.end()) {
    return nullptr;
  }
  CVmObserver* observer = found->second;
  m_observers.erase(found);
  return observer;
}

bool CVmSubject::detach_observer(const CVmObserver* observer) {
  if (observer == nullptr) return false;
  std::lock_guard lock(m_mutex);
  // Searched by value: an observer's destructor calls this after its type
  // (a virtual of the derived class) has become unreachable.
  for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
    if (it->second == observer) {
      m_observers.erase(it);
      return true;
    }
  }
  return false;
}

size_t CVmSubject::observer_count() {
  std::lock_guard lock(m_mutex);
  return m_observers.size();
}

int CVmSubject::dispatch(CVmUdpData& record) {
  std::lock_guard lock(m_mutex);
  for (const auto& [type, observer] : m_observers) {
    if (record.has_type(type)) {
      observer->on_udp_data(record);
      break;
    }
  }
  return 0;
}

void CVmSubject::batch_done() {
  std::lock_guard lock(m_mutex);
  for (const auto& [type, observer] : m_observers) {
    observer->on_batch_done();
  }
}

void CVmSubject::register_with_handler() { CVmUdpHandlerFactory::instance()->add_subject(this); }

void CVmSubject::unregister_from_handler() { CVmUdpHandlerFactory::instance()->take_subject(); }

int CVmSubject::send(std::unique_ptr<CVmUdpData> record) {
  return CVmUdpHandlerFactory::instance()->send(std::move(record));
}

int CVmSubject::send_batch(std::vector<std::unique_ptr<CVmUdpData>>& records) {
  return CVmUdpHandlerFactory::instance()->send_batch(records);
}
