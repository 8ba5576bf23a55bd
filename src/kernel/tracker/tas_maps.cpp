/*
 * Runs the race between the datagram and stream contexts of each task on one server. A request
 * creates both twins under the same hash, one in each transport's map, and every pass steps the
 * four maps in a fixed order. The step results decide which twin survives: a winning or surviving
 * announce ends up in the datagram map, which is therefore the primary one whatever transport its
 * context uses. Finished scrapes are removed, while announces stay to repeat.
 */
#include "kernel/tracker/tas_maps.h"

#include <arpa/inet.h>

#include <cstring>

#include "kernel/tracker/connector_base.h"
#include "kernel/tracker/task_state_machine.h"

namespace tracker_common {
namespace {
// A context moved or kept "to be stepped at once" is stepped at most this
// often in one pass, so a misbehaving machine cannot spin the reactor.
constexpr int kMaxRestepsPerPass = 4;
} // namespace

tas_maps::tas_maps(tas_address address, int group_flag, uint16_t group_rank,
                   i_task_receiver* receiver, i_task_queryer* queryer)
    : m_address(address), m_group_flag(group_flag), m_group_rank(group_rank),
      m_receiver(receiver), m_queryer(queryer) {}

// Both twins start from the same address, group flag and rank, and differ only in transport.
std::unique_ptr<tas_context_base> tas_maps::make(const std::string& hash, int kind,
                                                 int transport) const {
  return std::make_unique<tas_context_single>(hash, kind, transport, m_address, m_group_flag,
                                              m_group_rank, m_queryer, m_receiver);
}

void tas_maps::post_request(const std::string& hash, int kind) {
  switch (kind) {
  case kRequestAnnounce:
    // Looking in the primary map is enough: a stream announce is present only beside a primary
    // entry, because the primary is erased only when it has no twin or together with it.
    if (auto found = m_announce_udp.find(hash); found != m_announce_udp.end()) {
      found->second->announce_now();
      if (auto twin = m_announce_tcp.find(hash); twin != m_announce_tcp.end()) twin->second->announce_now();
      return;
    }
    m_announce_udp[hash] = make(hash, kKindAnnounce, kTransportDatagram);
    m_announce_tcp[hash] = make(hash, kKindAnnounce, kTransportStream);
    return;
  case kRequestScrape:
    // A scrape already under way absorbs the repeat; once it has finished and left the map, the
    // same hash can be asked again.
    if (m_scrape_udp.count(hash) != 0) return;
    m_scrape_udp[hash] = make(hash, kKindScrape, kTransportDatagram);
    m_scrape_tcp[hash] = make(hash, kKindScrape, kTransportStream);
    return;
  case kRequestStop:
    m_announce_udp.erase(hash);
    m_announce_tcp.erase(hash);
    return;
  default:
    return;
  }
}

bool tas_maps::step(int64_t now) {
  // The datagram maps go first, so a datagram context that completes in this pass removes its twin
  // before that one is stepped. A twin promoted here has left the stream map and is not stepped a
  // second time by the stream loop.
  step_announce_udp(now);
  step_announce_tcp(now);
  step_scrape_udp(now);
  step_scrape_tcp(now);
  // Scrapes do not count as busy, even while their twins still race.
  return !m_announce_tcp.empty();
}

void tas_maps::step_announce_udp(int64_t now) {
  for (auto it = m_announce_udp.begin(); it != m_announce_udp.end();) {
    bool erase = false;
    int result = it->second->step(now);
    for (int again = 0; again < kMaxRestepsPerPass; ++again) {
      const auto twin = m_announce_tcp.find(it->first);
      const bool has_twin = twin != m_announce_tcp.end();
      if (result == kStepStopped) {
        if (!has_twin) {
          erase = true;
          break;
        }
        // The assignment destroys the stopped context and puts the stream twin under the same key,
        // so the iterator stays valid. The twin is stepped at once and its result goes through the
        // same rules, now without a twin.
        it->second = std::move(twin->second);
        m_announce_tcp.erase(twin);
        result = it->second->step(now);
        continue;
      }
      if (result == kStepReplyComplete) {
        // The winner stays in the map for the task's later announces.
        if (has_twin) m_announce_tcp.erase(twin);
        break;
      }
      // Without a twin a first failure changes nothing here: the context stays and retries after
      // the wait its machine has set.
      if (result == kStepFirstFailure && has_twin) {
        it->second = std::move(twin->second);
        m_announce_tcp.erase(twin);
        result = it->second->step(now);
        continue;
      }
      break;
    }
    it = erase ? m_announce_udp.erase(it) : std::next(it);
  }
}

void tas_maps::step_announce_tcp(int64_t now) {
  for (auto it = m_announce_tcp.begin(); it != m_announce_tcp.end();) {
    bool erase = false;
    int result = it->second->step(now);
    for (int again = 0; again < kMaxRestepsPerPass; ++again) {
      // A stream context that fails once is dropped, leaving the primary to go on alone.
      if (result == kStepStopped || result == kStepFirstFailure) {
        erase = true;
        break;
      }
      if (result == kStepReplyComplete) {
        if (auto twin = m_announce_udp.find(it->first); twin != m_announce_udp.end()) {
          // The move replaces the datagram context and leaves a null pointer in this map, so the
          // entry must be erased before anything steps it.
          twin->second = std::move(it->second);
          erase = true;
          break;
        }
        result = it->second->step(now);
        continue;
      }
      break;
    }
    it = erase ? m_announce_tcp.erase(it) : std::next(it);
  }
}

void tas_maps::step_scrape_udp(int64_t now) {
  for (auto it = m_scrape_udp.begin(); it != m_scrape_udp.end();) {
    bool erase = false;
    int result = it->second->step(now);
    for (int again = 0; again < kMaxRestepsPerPass; ++again) {
      const auto twin = m_scrape_tcp.find(it->first);
      const bool has_twin = twin != m_scrape_tcp.end();
      if (result == kStepStopped) {
        if (!has_twin) {
          erase = true;
          break;
        }
        it->second = std::move(twin->second);
        m_scrape_tcp.erase(twin);
        result = it->second->step(now);
        continue;
      }
      if (result == kStepReplyComplete) {
        if (has_twin) m_scrape_tcp.erase(twin);
        // Unlike an announce, a completed scrape is removed, so it runs once.
        erase = true;
        break;
      }
      // Here a first failure does not promote the twin: both contexts remain in the race.
      if (result == kStepFirstFailure) {
        result = it->second->step(now);
        continue;
      }
      break;
    }
    it = erase ? m_scrape_udp.erase(it) : std::next(it);
  }
}

void tas_maps::step_scrape_tcp(int64_t now) {
  for (auto it = m_scrape_tcp.begin(); it != m_scrape_tcp.end();) {
    bool erase = false;
    const int result = it->second->step(now);
    if (result == kStepStopped || result == kStepFirstFailure) erase = true;
    if (result == kStepReplyComplete) {
      // Erasing from the other map leaves this loop's iterator valid, and both twins are gone
      // after one reply.
      m_scrape_udp.erase(it->first);
      erase = true;
    }
    it = erase ? m_scrape_tcp.erase(it) : std::next(it);
  }
}

bool tas_maps::query(const std::string& hash, int64_t now, tracker_status_record& record) const {
  // Scrapes and a still racing stream announce are not reported.
  const auto found = m_announce_udp.find(hash);
  if (found == m_announce_udp.end()) return false;
  const tas_context_base& context = *found->second;
  std::memset(&record, 0, sizeof record);
  const uint32_t ip = htonl(context.current().ip);
  const uint16_t port = htons(context.current().port);
  std::memcpy(record.ip, &ip, 4);
  std::memcpy(record.port, &port, 2);
  const auto remaining = static_cast<uint16_t>(context.machine().remaining(now));
  int32_t state = context.machine().id();
  // Callers see one response state for both transports.
  if (state == kStateResponseUdp) state = kStateResponse;
  std::memcpy(record.remaining, &remaining, 2);
  std::memcpy(record.state, &state, 4);
  return true;
}

} // namespace tracker_common
