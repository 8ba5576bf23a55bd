#include "HostRecord.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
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

bool apply_device_mac(CVmStartRecord& record, const std::string& setting, const std::string& home) {
  if (setting.empty()) return true;
  uint8_t mac[6];
  if (setting == "home") {
    // FNV-1a over the path: stable across runs and builds.
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : home) h = (h ^ c) * 1099511628211ull;
    for (size_t i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(h >> (8 * i));
    mac[0] = static_cast<uint8_t>((mac[0] & 0xFE) | 0x02);
  } else {
    if (setting.size() != 12) return false;
    for (size_t i = 0; i < 6; ++i) {
      const std::string pair = setting.substr(2 * i, 2);
      if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
          !std::isxdigit(static_cast<unsigned char>(pair[1])))
        return false;
      mac[i] = static_cast<uint8_t>(std::stoul(pair, nullptr, 16));
    }
  }
  std::memcpy(record.mac, mac, 6);
  return true;
}
