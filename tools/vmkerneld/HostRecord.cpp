#include "HostRecord.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

void copy_text(char* dst, size_t width, const std::string& text) {
  const size_t n = std::min(text.size(), width - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

} // namespace

void fill_host_record(CVmStartRecord& record, const std::string& version,
                      const std::string& bundle_name) {
  std::memset(&record, 0, sizeof(record));
  copy_text(record.ui_version, sizeof(record.ui_version), version);
  copy_text(record.bundle_name, sizeof(record.bundle_name), bundle_name);
  record.client_type = kHostClientType;

  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return;
  std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);

  const ifaddrs* chosen = nullptr;
  for (const ifaddrs* it = raw; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    chosen = it;
    break;
  }
  if (chosen == nullptr) return;
  record.local_ip = reinterpret_cast<const sockaddr_in*>(chosen->ifa_addr)->sin_addr.s_addr;

  for (const ifaddrs* it = raw; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
    if (std::strcmp(it->ifa_name, chosen->ifa_name) != 0) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
    if (link->sll_halen == 6) std::memcpy(record.mac, link->sll_addr, 6);
    break;
  }
}
