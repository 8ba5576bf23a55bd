#pragma once
// tuner_ms_table: for every task hash, the media-server addresses the
// locator found so far with how each is spoken to (HTTP or the media-server
// dialect), and the announcement of them to the receiver (the tuner visitor
// broker). Entries are never removed while the table lives.
// Process-wide singleton; every operation takes the table's mutex, and the
// receiver is called with it held.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/session/iTunerVisitor.h"

class tuner_ms_table {
public:
  // An address in host order and its port.
  struct address {
    uint32_t ip = 0;
    uint16_t port = 0;
    friend bool operator==(const address&, const address&) = default;
  };

  static tuner_ms_table& instance();
  static void destroy();

  void set_receiver(iTunerBroker* receiver);
  // Appends an address for the hash unless it is listed already.
  void add(const std::string& hash, uint32_t ip, uint16_t port);
  bool has(const std::string& hash);
  std::vector<address> addresses(const std::string& hash);
  // Hands the hash's addresses to the receiver; nothing for an unknown hash.
  void announce(const std::string& hash);

  // The 20-byte id of a media-server record: all zero but the media-server
  // mark (bit 5 of the 32-bit word at byte 14).
  static void fill_peer_id(uint8_t* id);

private:
  std::recursive_mutex m_mutex;
  iTunerBroker* m_receiver = nullptr;                  // guarded; not owned
  std::map<std::string, std::vector<address>> m_table; // guarded
};
