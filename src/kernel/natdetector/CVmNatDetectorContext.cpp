#include "kernel/natdetector/CVmNatDetectorContext.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "kernel/netasio/CVmNetworkStatusIndicator.h"
#include "kernel/netasio/CVmSubject.h"
#include "kernel/netasio/CVmUdpData.h"

CVmNatDetectorContext::CVmNatDetectorContext() {
  CVmNetworkStatusIndicator::instance()->attach_udp_observer(this);
  CVmNetworkStatusIndicator::instance()->add_observer(this);
}

CVmNatDetectorContext::~CVmNatDetectorContext() {
  detach(nullptr);
  CVmNetworkStatusIndicator::instance()->remove_observer(this);
}

int CVmNatDetectorContext::on_recv(const uint8_t* payload, const sockaddr_in& source, int length,
                                   uint8_t) {
  answer a{std::string(reinterpret_cast<const char*>(payload), static_cast<size_t>(std::max(length, 0))),
           source};
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_answers.size() >= kMaxQueued) {
    m_answers.pop_front();
  }
  m_answers.push_back(std::move(a));
  return 0;
}

int32_t CVmNatDetectorContext::on_network_status(int32_t) { return 0; }

int CVmNatDetectorContext::send_raw(const uint8_t* message, int length,
                                    const sockaddr_in& destination) {
  CVmSubject* attached = subject();
  if (attached == nullptr || message == nullptr || length < CVmUdpData::kHeaderSize) {
    return -1;
  }
  auto record = std::make_unique<CVmUdpData>(length - CVmUdpData::kHeaderSize);
  std::copy_n(message, CVmUdpData::kHeaderSize, record->header().begin());
  record->set_payload(message, length);
  record->set_address(destination);
  return attached->send(std::move(record));
}

std::deque<CVmNatDetectorContext::answer> CVmNatDetectorContext::take_answers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::exchange(m_answers, {});
}
