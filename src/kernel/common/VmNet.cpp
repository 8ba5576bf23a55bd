/*
 * Resolves host names to IPv4 addresses and supplies small socket, byte-order and counter helpers.
 * Lookups by name or numeric text meet in lookup_ipv4, which uses the installed hook or else the
 * system resolver. Addresses stay in network byte order from lookup to sockaddr_in, and
 * make_sockaddr stores the port unconverted, so callers pass that in network order too. The hook
 * and its locks are shared by the whole process.
 */
#include "kernel/common/VmNet.h"

#include <arpa/inet.h>
#include <endian.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/VmUniqueFd.h"
#include "foundation/VmUtf.h"

namespace {

// Upper bound on the interfaces local_ipv4_address looks at; the system cuts a longer list to the
// buffer without reporting an error.
constexpr size_t kMaxInterfaces = 16;

struct AddrInfoFree {
  void operator()(addrinfo* list) const {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};
using UniqueAddrInfo = std::unique_ptr<addrinfo, AddrInfoFree>;

// IPv4 addresses of `host` in the system resolver's order. Thread-safe.
std::vector<uint32_t> system_lookup_ipv4(const std::string& host) {
  std::vector<uint32_t> result;
  if (host.empty()) return result;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM; // one entry per address, not one per socket type
  addrinfo* raw = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &raw) != 0) return result;
  const UniqueAddrInfo list(raw);
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addr == nullptr ||
        ai->ai_addrlen < sizeof(sockaddr_in)) {
      continue;
    }
    result.push_back(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
  }
  return result;
}

struct ResolverState {
  // The resolver lock: one lookup at a time, the caller waiting for it.
  std::mutex lookup_mutex;
  // Separate from lookup_mutex so that installing a hook does not have to wait for a slow lookup
  // to finish.
  std::mutex hook_mutex;
  HostLookupFunction lookup; // guarded by hook_mutex; empty: the system resolver
};

ResolverState& resolver_state() {
  static ResolverState s_state;
  return s_state;
}

std::vector<uint32_t> lookup_ipv4(const std::string& host) {
  if (host.empty()) return {};
  in_addr numeric{};
  if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) return {numeric.s_addr};

  ResolverState& state = resolver_state();
  HostLookupFunction lookup;
  {
    std::lock_guard<std::mutex> lock(state.hook_mutex);
    // Copied so that the lock is not held during the lookup. A hook that has just been replaced
    // may therefore still be running after resolver_set_lookup returns.
    lookup = state.lookup;
  }
  if (!lookup) lookup = system_lookup_ipv4;
  // Held for the whole lookup. The mutex is not recursive, so a hook must not resolve another host
  // name through these functions.
  std::lock_guard<std::mutex> lock(state.lookup_mutex);
  // An exception from the hook counts as "not found"; callers see an empty list in both cases.
  try {
    return lookup(host);
  } catch (...) {
    return {};
  }
}

} // namespace

std::string ip_to_string(uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &in, text, sizeof(text)) == nullptr) return std::string();
  return text;
}

std::string ip_to_string2(int32_t address) { return ip_to_string(static_cast<uint32_t>(address)); }

uint32_t ip_from_string(const std::string& text) {
  in_addr in{};
  if (::inet_pton(AF_INET, text.c_str(), &in) != 1) return INADDR_NONE;
  return in.s_addr;
}

uint32_t ip_from_wstring(const std::wstring& text) {
  return ip_from_string(wstring_to_string(text));
}

sockaddr_in make_sockaddr(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = port;
  return sa;
}

sockaddr_in resolve_sockaddr(const std::string& host, uint16_t port) {
  return make_sockaddr(resolve_host(host), port);
}

uint32_t resolve_host(const std::string& host) {
  const std::vector<uint32_t> found = lookup_ipv4(host);
  return found.empty() ? 0 : found.front();
}

int resolve_host_all(const std::string& host, std::vector<uint32_t>& addresses) {
  const std::vector<uint32_t> found = lookup_ipv4(host);
  // Appends behind what the caller already has; the return value counts just the new addresses.
  addresses.insert(addresses.end(), found.begin(), found.end());
  return static_cast<int>(found.size());
}

void resolver_set_lookup(HostLookupFunction lookup) {
  ResolverState& state = resolver_state();
  std::lock_guard<std::mutex> lock(state.hook_mutex);
  state.lookup = std::move(lookup);
}

uint64_t hton64(uint64_t value) { return htobe64(value); }

uint64_t ntoh64(uint64_t value) { return be64toh(value); }

int socket_close(int fd) {
  if (fd >= 0) ::close(fd);
  return 0;
}

bool socket_readable_now(int fd) {
  pollfd entry{fd, POLLIN, 0};
  // Errors and hang-ups count as readable, since a read would then return at once instead of
  // blocking.
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

int socket_set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return -1;
  // The flags read above are kept, because F_SETFL replaces the whole set.
  return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int64_t piece_count(int64_t size) {
  if (size <= 0) return 0;
  // Rounds up without adding to size first, which could overflow near the top of the range:
  // exactly kPieceSize bytes make 1 piece, one byte more makes 2.
  return size / kPieceSize + (size % kPieceSize != 0 ? 1 : 0);
}

uint32_t select_local_ipv4(std::span<const ifreq> interfaces) {
  // Goes from last to first, so with the loopback interface listed first its address is returned
  // only when no later one has an address.
  for (auto it = interfaces.rbegin(); it != interfaces.rend(); ++it) {
    if (it->ifr_addr.sa_family != AF_INET) continue;
    sockaddr_in sa{};
    static_assert(sizeof(sa) <= sizeof(it->ifr_addr));
    std::memcpy(&sa, &it->ifr_addr, sizeof(sa));
    if (sa.sin_addr.s_addr != 0) return sa.sin_addr.s_addr;
  }
  return 0;
}

uint32_t local_ipv4_address() {
  VM::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock) return 0;
  std::array<ifreq, kMaxInterfaces> entries{};
  ifconf conf{};
  conf.ifc_len = static_cast<int>(sizeof(entries));
  conf.ifc_req = entries.data();
  if (::ioctl(sock.get(), SIOCGIFCONF, &conf) != 0 || conf.ifc_len < 0) return 0;
  // ifc_len went in as the buffer size in bytes and comes back as the bytes filled in.
  const size_t count = std::min(entries.size(), static_cast<size_t>(conf.ifc_len) / sizeof(ifreq));
  return select_local_ipv4(std::span<const ifreq>(entries.data(), count));
}

uint32_t counter_increment_track_max(VM::counter& c) {
  const uint32_t now = c.value.fetch_add(1) + 1;
  uint32_t seen = c.maximum.load();
  // A failed exchange reloads `seen`. With now = 5 and seen = 3, another thread storing 6 makes
  // seen 6 and ends the loop, so the maximum never drops.
  while (now > seen && !c.maximum.compare_exchange_weak(seen, now)) {
  }
  return now;
}

// Needs an earlier increment to match: from 0 the result would wrap to 4294967295.
uint32_t counter_decrement(VM::counter& c) { return c.value.fetch_sub(1) - 1; }

uint32_t counter_value(const VM::counter& c) { return c.value.load(); }

VM::counter& connecting_counter() {
  static VM::counter s_counter;
  return s_counter;
}
