#pragma once
// tuner_ip_store: the IPv4 addresses of media-server locator hosts that
// answered successfully (at most ten), kept in configuration item 127 so that
// they can stand in when the named locator hosts fail, and the name of the
// live locator host (item 128, read once). Process-wide singleton, made by
// the locator's start and removed by its stop; guarded by its own mutex.
//
// Persisted form: "<count> <addr>... &<check>", addresses as unsigned
// decimals (host order), check = XOR of every byte before "&" as a signed
// 8-bit value. A text that fails its check, claims 0 or more than ten
// addresses, or does not parse counts as no list.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct vm_tuner_ip_info_t {
  static constexpr int32_t kSlots = 10;
  int32_t count = 0;
  uint32_t ips[kSlots] = {};
};

class tuner_ip_store {
public:
  static tuner_ip_store& instance();
  static void destroy();

  // Appends a host-order address and persists the list; false when ten are
  // stored or the address is known already.
  bool add(uint32_t ip);
  // The stored addresses; empty when there are none.
  std::vector<uint32_t> addresses();
  const std::string& live_host() const { return m_live_host; }

  // The persisted text of a list, and its reading (nullopt when refused).
  static std::string encode(const vm_tuner_ip_info_t& info);
  static std::optional<vm_tuner_ip_info_t> decode(const std::string& text);

private:
  tuner_ip_store();
  void load_locked();

  std::recursive_mutex m_mutex;
  vm_tuner_ip_info_t m_info; // guarded by m_mutex
  bool m_load_needed = true; // guarded by m_mutex
  std::string m_live_host;   // constant after construction
};
