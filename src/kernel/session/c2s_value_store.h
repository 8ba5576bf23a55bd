#pragma once
// A session client's store of the values its encoders put into requests
// (server and local address, peer id, versions ...), under the client's own
// integer keys. Three independent maps: integers, IPv4 socket addresses and
// byte copies. Owned by one client and used on its thread.

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class c2s_value_store {
public:
  // Every set replaces an existing entry of the same key; 0.
  int set_int(int key, int32_t value);
  int set(int key, const sockaddr_in& address);
  // Keeps a copy of `length` bytes (followed by a zero byte).
  int set_data(int key, const uint8_t* bytes, int length);

  // 0, or -1 when the key is missing (out unchanged).
  int get_int(int key, int32_t& out) const;
  // Zeroes `out` first; 0, or -1 when the key is missing.
  int get(int key, sockaddr_in& out) const;
  // Copies `length` bytes of the kept copy into out; -1 when the key is
  // missing. Asked for more than was kept, it copies what was kept and zeroes
  // the rest of the `length` bytes.
  int get_data(int key, uint8_t* out, int length) const;

  bool has_int(int key) const { return m_ints.count(key) != 0; }

private:
  std::map<int, int32_t> m_ints;
  std::map<int, sockaddr_in> m_addresses;
  std::map<int, std::vector<uint8_t>> m_data;
};

// An IPv4 socket address for a server: `port` given in host order; the
// address 0 for an empty text, the dotted text itself, else the first IPv4
// address of the name (blocking look-up), 0 when it does not resolve.
sockaddr_in c2s_make_address(const std::string& host, uint16_t port);
