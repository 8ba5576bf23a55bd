/*
 * Links UDP reception and network status changes to the NAT detector's task manager. on_recv
 * copies datagrams into a bounded queue and pop_message takes them out in arrival order, while
 * status and peer address calls go straight to the manager. The queue and the manager pointer have
 * separate mutexes, so queueing does not wait for a manager call.
 */
#include "kernel/natdetector/CVmNatDetectorContext.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "kernel/natdetector/CVmNatDetectorTaskManager.h"
#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmSubject.h"
#include "kernel/netasio/CVmUdpData.h"

CVmNatDetectorContext::CVmNatDetectorContext(CVmNatDetectorTaskManager* manager)
    : m_manager(manager) {
  CVmNetworkStatusIndicator::instance()->attach_udp_observer(this);
  CVmNetworkStatusIndicator::instance()->add_observer(this);
}

CVmNatDetectorContext::~CVmNatDetectorContext() {
  detach(nullptr);
  CVmNetworkStatusIndicator::instance()->remove_observer(this);
}

int CVmNatDetectorContext::on_recv(const uint8_t* payload, const sockaddr_in& source, int length,
                                   uint8_t) {
  // A negative length is treated as 0 and gives an empty body.
  nat_recv_msg message{
      std::string(reinterpret_cast<const char*>(payload), static_cast<size_t>(std::max(length, 0))),
      source};
  std::lock_guard<std::mutex> lock(m_queue_mutex);
  // When the queue is full the oldest message is dropped to admit the new one, and the caller
  // still gets 0.
  if (m_queue.size() >= kMaxQueued) m_queue.pop_front();
  m_queue.push_back(std::move(message));
  return 0;
}

int CVmNatDetectorContext::pop_message(std::string& body, sockaddr_in& sender) {
  std::lock_guard<std::mutex> lock(m_queue_mutex);
  if (m_queue.empty()) return -1;
  body = std::move(m_queue.front().body);
  sender = m_queue.front().sender;
  m_queue.pop_front();
  return 0;
}

int32_t CVmNatDetectorContext::on_network_status(int32_t status) {
  std::lock_guard<std::mutex> lock(m_manager_mutex);
  if (m_manager != nullptr) m_manager->on_network_status(status);
  return 0;
}

void CVmNatDetectorContext::set_peer_address(uint32_t address, uint16_t port) {
  std::lock_guard<std::mutex> lock(m_manager_mutex);
  if (m_manager != nullptr) m_manager->set_peer_address(address, port);
}

// Waits for a manager call in progress, so the old manager gets no calls from here once this
// returns. The manager must not call it from inside such a call, as the mutex is not recursive.
void CVmNatDetectorContext::set_manager(CVmNatDetectorTaskManager* manager) {
  std::lock_guard<std::mutex> lock(m_manager_mutex);
  m_manager = manager;
}

int CVmNatDetectorContext::send(const uint8_t* message, int length,
                                const sockaddr_in& destination) {
  CVmSubject* attached = subject();
  // Refusing a message shorter than the header keeps the size computed below from going negative.
  if (attached == nullptr || message == nullptr || length < CVmUdpData::kHeaderSize) {
    return -1;
  }
  auto record = std::make_unique<CVmUdpData>(length - CVmUdpData::kHeaderSize);
  std::copy_n(message, CVmUdpData::kHeaderSize, record->header().begin());
  record->set_payload(message, length);
  record->set_address(destination);
  return attached->send(std::move(record));
}
