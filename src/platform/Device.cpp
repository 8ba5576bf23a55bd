/*
 * Answers questions about the machine from three sources: values held in memory under one mutex,
 * the getifaddrs() list, and small text files below a sys root that can be redirected. The address
 * queries first settle on an interface name and then look that name up. The file readers copy the
 * root under the lock and do their I/O after releasing it. An address or battery level that cannot
 * be found comes back as nullopt or -1.
 */
#include "platform/Device.h"

#include "platform/AppHome.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform::foundation {
namespace {

namespace fs = std::filesystem;

// Owns the list getifaddrs() returns.
class InterfaceList {
public:
  InterfaceList() {
    // On failure the list stays null, so callers' loops simply run zero times.
    if (::getifaddrs(&m_list) != 0) m_list = nullptr;
  }
  ~InterfaceList() {
    if (m_list) ::freeifaddrs(m_list);
  }
  // A copy would hold the same pointer and free the list twice.
  InterfaceList(const InterfaceList&) = delete;
  InterfaceList& operator=(const InterfaceList&) = delete;
  const ifaddrs* head() const { return m_list; }

private:
  ifaddrs* m_list = nullptr;
};

// A missing or unreadable file gives an empty string, just as an empty file does, so callers need
// only one test.
std::string read_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

} // namespace

Device& Device::current() {
  // Allocated once and not deleted, so code running during process exit can still use it.
  static auto* device = new Device();
  return *device;
}

std::string Device::model() const {
  std::lock_guard lock(m_mutex);
  return m_model;
}

std::string Device::machine() const {
  std::lock_guard lock(m_mutex);
  return m_machine;
}

std::string Device::system_version() const {
  std::lock_guard lock(m_mutex);
  return m_system_version;
}

ScreenInfo Device::screen() const {
  std::lock_guard lock(m_mutex);
  return m_screen;
}

void Device::set_model(std::string model) {
  std::lock_guard lock(m_mutex);
  m_model = std::move(model);
}

void Device::set_machine(std::string machine) {
  std::lock_guard lock(m_mutex);
  m_machine = std::move(machine);
}

void Device::set_system_version(std::string version) {
  std::lock_guard lock(m_mutex);
  m_system_version = std::move(version);
}

void Device::set_screen(ScreenInfo screen) {
  std::lock_guard lock(m_mutex);
  m_screen = screen;
}

void Device::set_sys_root(std::string root) {
  std::lock_guard lock(m_mutex);
  m_sys_root = std::move(root);
}

std::string Device::make_uuid() {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::array<uint8_t, 16> b{};
  {
    std::lock_guard lock(mutex);
    // Two 64-bit draws fill the 16 bytes, low byte first; the lock is needed because the engine's
    // state is shared by all callers.
    for (size_t i = 0; i < b.size(); i += 8) {
      const uint64_t r = engine();
      for (size_t j = 0; j < 8; ++j) b[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
  }
  // Only the high bits are replaced, the rest stays random: 0xAB becomes 0x4B here, and 0xFF
  // becomes 0xBF on the next line.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
  // 32 hex digits, 4 dashes and the terminator.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

void Device::set_network_interface(std::string name) {
  std::lock_guard lock(m_mutex);
  m_interface = std::move(name);
}

std::string Device::network_interface() const {
  {
    std::lock_guard lock(m_mutex);
    if (!m_interface.empty()) return m_interface;
  }
  InterfaceList list;
  for (const ifaddrs* it = list.head(); it; it = it->ifa_next) {
    // getifaddrs() may list an entry without an address, so the pointer is tested before its
    // family is read.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    if (it->ifa_flags & IFF_LOOPBACK) continue;
    return it->ifa_name;
  }
  return {};
}

std::optional<std::array<std::uint8_t, 6>> Device::mac_address_bytes(MacFailure* why) const {
  const auto fail = [why](MacFailure reason) -> std::optional<std::array<std::uint8_t, 6>> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (why) *why = MacFailure::kNone;
  // This call takes m_mutex itself, and the mutex is not recursive, so it must stay outside the
  // locked block below.
  const std::string name = network_interface();
  // The name becomes one path component below; a slash in it could lead the lookup out of
  // class/net.
  if (name.empty() || name.find('/') != std::string::npos) return fail(MacFailure::kNoInterface);
  std::string root;
  {
    std::lock_guard lock(m_mutex);
    root = m_sys_root;
  }
  const fs::path folder = fs::path(root) / "class/net" / name;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return fail(MacFailure::kNoInterface);
  const std::string text = read_line(folder / "address");
  if (text.empty()) return fail(MacFailure::kUnreadable);
  std::array<std::uint8_t, 6> mac{};
  unsigned v[6];
  char tail = 0;
  // The trailing %c catches surplus text: "0a:1b:2c:3d:4e:5f" converts 6 items, while a longer
  // address converts 7 and is refused like one that is too short.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return fail(MacFailure::kNotLinkLevel);
  for (size_t i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(v[i]);
  return mac;
}

std::optional<std::string> Device::mac_address() const {
  auto mac = mac_address_bytes();
  if (!mac) return std::nullopt;
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", (*mac)[0], (*mac)[1], (*mac)[2], (*mac)[3],
                (*mac)[4], (*mac)[5]);
  return std::string(text);
}

std::optional<std::string> Device::ipv4_address() const {
  const std::string name = network_interface();
  if (name.empty()) return std::nullopt;
  InterfaceList list;
  std::optional<std::string> last;
  for (const ifaddrs* it = list.head(); it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || name != it->ifa_name) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) last = text;
  }
  return last;
}

float Device::battery_level() const {
  std::string root;
  {
    std::lock_guard lock(m_mutex);
    root = m_sys_root;
  }
  std::error_code ec;
  std::vector<fs::path> supplies;
  for (fs::directory_iterator it(fs::path(root) / "class/power_supply", ec), end; !ec && it != end; it.increment(ec))
    supplies.push_back(it->path());
  // Directory order is unspecified; sorting makes "first" repeatable, with BAT0 ahead of BAT1.
  std::sort(supplies.begin(), supplies.end());
  for (const auto& supply : supplies) {
    if (read_line(supply / "type") != "Battery") continue;
    const std::string capacity = read_line(supply / "capacity");
    int percent = 0;
    char tail = 0;
    // "37" converts one item and is accepted; "37%" converts two, and that supply is skipped in
    // favour of the next.
    if (std::sscanf(capacity.c_str(), "%d%c", &percent, &tail) != 1) continue;
    // A reading of 104 is clamped to 100 and reported as 1.0.
    return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
  }
  return -1.0f;
}

std::string Device::advertising_identifier() const {
  // Held across read, generate and write, so two threads on first use cannot end up with different
  // identifiers.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const std::string path = AppHome::shared_root() + "/advertising-identifier";
  if (auto stored = AtomicFile::read(path, nullptr, 256)) {
    std::string id = *stored;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    // 36 is the length of the UUID text; stored text of another length is replaced by a new
    // identifier.
    if (id.size() == 36) return id;
  }
  const std::string id = make_uuid();
  AtomicFile::write(path, id + "\n");
  return id;
}

} // namespace platform::foundation
