#pragma once
// One tracker server of the tracker client and the contexts of its tasks:
// announce and scrape, each over the datagram and the stream transport. A new
// announce or scrape races both transports; the first complete reply keeps
// its context (in the primary map for an announce) and the twin goes.
//
// Tracker client thread only, except that the reactor's stop empties the
// table from another thread while holding the server lock.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kernel/tracker/tas_context_base.h"

namespace tracker_common {

constexpr int kRequestAnnounce = 0;
constexpr int kRequestScrape = 1;
constexpr int kRequestStop = 2;

// One server's status as `query` reports it: 14 bytes.
struct tracker_status_record {
  uint8_t ip[4];        // network order
  uint8_t port[2];      // network order
  uint8_t zero[2];
  uint8_t remaining[2]; // seconds left in the current state, host order
  uint8_t state[4];     // current state id, host order (the datagram response as 3)
};
static_assert(sizeof(tracker_status_record) == 14);

class tas_maps {
public:
  using context_map = std::map<std::string, std::unique_ptr<tas_context_base>>;

  tas_maps(tas_address address, int group_flag, uint16_t group_rank, i_task_receiver* receiver,
           i_task_queryer* queryer);

  // kind 0 announce, 1 scrape, 2 stop (see the class comment).
  void post_request(const std::string& hash, int kind);
  // Steps every context; true while an announce still races over the stream transport.
  bool step(int64_t now);
  // Fills `record` for the hash's primary announce context; false without one.
  bool query(const std::string& hash, int64_t now, tracker_status_record& record) const;

  tas_address address() const { return m_address; }
  const context_map& announce_udp() const { return m_announce_udp; }
  const context_map& announce_tcp() const { return m_announce_tcp; }
  const context_map& scrape_udp() const { return m_scrape_udp; }
  const context_map& scrape_tcp() const { return m_scrape_tcp; }

private:
  std::unique_ptr<tas_context_base> make(const std::string& hash, int kind, int transport) const;
  void step_announce_udp(int64_t now);
  void step_announce_tcp(int64_t now);
  void step_scrape_udp(int64_t now);
  void step_scrape_tcp(int64_t now);

  context_map m_announce_udp; // the primary announce map
  context_map m_scrape_udp;
  context_map m_announce_tcp;
  context_map m_scrape_tcp;
  const tas_address m_address;
  const int m_group_flag;
  const uint16_t m_group_rank;
  i_task_receiver* const m_receiver;
  i_task_queryer* const m_queryer;
};

} // namespace tracker_common
