/*
 * Answers the tracker client out of the shared services object: one task's figures by a
 * synchronous query, the kernel's own addresses from the NAT info. The stop flag gates only the
 * task query, so client info is still given afterwards.
 */
#include "kernel/session/CVmTaskTrackerQueryer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "kernel/session/VmTrackerProxyServices.h"

int CVmTaskTrackerQueryer::query_task(const std::string& hash, tracker_common::task_info_t& record) {
  if (m_stopped) return 0;
  // A hash longer than the field is cut to fit; a shorter one leaves the remaining bytes as they
  // came in.
  std::memcpy(record.hash, hash.data(), std::min(hash.size(), sizeof(record.hash)));
  tracker_proxy_services().query_task_sync(record);
  return 0;
}

void CVmTaskTrackerQueryer::get_client_info(tracker_common::tracker_client_info_t& record) {
  IVmTrackerProxyServices& services = tracker_proxy_services();
  record.public_ip = ntohl(services.nat_info().public_address.sin_addr.s_addr);
  record.local_ip = ntohl(services.nat_info().local.sin_addr.s_addr);
  record.public_port = ntohs(services.nat_info().public_address.sin_port);
  record.local_port = ntohs(services.nat_info().local.sin_port);
  record.third_port = ntohs(services.nat_info().public_address.sin_port);
  record.nat_type = static_cast<uint8_t>(services.nat_info().nat_type);
  record.constant = tracker_common::kClientConstant;
  record.kernel_version = ntohl(inet_addr(services.kernel_version_text()));
  const VM::peer id = services.own_peer_id();
  std::memcpy(record.peer_id, id.data(), sizeof(record.peer_id));
  record.nat_info = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(services.nat_info().extra)));
}

void CVmTaskTrackerQueryer::announce_due(const std::string&, bool& due) { due = false; }
