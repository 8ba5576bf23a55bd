/*
 * Keeps integers, addresses and byte copies in separate maps, so one key can hold a value of each
 * kind, and builds server addresses from host texts. Byte copies carry one extra zero byte, which
 * writing and reading must treat alike.
 */
#include "kernel/session/c2s_value_store.h"

#include <algorithm>
#include <cstring>

#include "kernel/common/VmNet.h"

int c2s_value_store::set_int(int key, int32_t value) {
  m_ints[key] = value;
  return 0;
}

int c2s_value_store::set(int key, const sockaddr_in& address) {
  m_addresses[key] = address;
  return 0;
}

int c2s_value_store::set_data(int key, const uint8_t* bytes, int length) {
  std::vector<uint8_t> copy;
  if (bytes != nullptr && length > 0) copy.assign(bytes, bytes + length);
  // Added even for null or empty input, so a kept copy has at least one byte and get_data can
  // subtract 1 from its size.
  copy.push_back(0);
  m_data[key] = std::move(copy);
  return 0;
}

int c2s_value_store::get_int(int key, int32_t& out) const {
  const auto it = m_ints.find(key);
  if (it == m_ints.end()) return -1;
  out = it->second;
  return 0;
}

int c2s_value_store::get(int key, sockaddr_in& out) const {
  std::memset(&out, 0, sizeof(out));
  const auto it = m_addresses.find(key);
  if (it == m_addresses.end()) return -1;
  out = it->second;
  return 0;
}

int c2s_value_store::get_data(int key, uint8_t* out, int length) const {
  const auto it = m_data.find(key);
  if (it == m_data.end()) return -1;
  if (out == nullptr || length <= 0) return 0;
  // The kept copy ends with the added zero byte, which is not stored data.
  const size_t kept = it->second.size() - 1;
  // With 3 bytes kept and 6 asked for, 3 are copied and 3 zeroed.
  const size_t n = std::min(kept, static_cast<size_t>(length));
  std::memcpy(out, it->second.data(), n);
  std::memset(out + n, 0, static_cast<size_t>(length) - n);
  return 0;
}

sockaddr_in c2s_make_address(const std::string& host, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (host.empty()) {
    address.sin_addr.s_addr = 0;
    return address;
  }
  uint32_t ip = ip_from_string(host);
  // All ones means the text gave no address; only then is the blocking look-up made.
  if (ip == 0xFFFFFFFFu) ip = resolve_host(host);
  address.sin_addr.s_addr = ip;
  return address;
}
