#pragma once
// CVmGridStatistics: the per-task figures a net grid reports.
//  - Location flux: bytes exchanged per (peer IPv4, location) pair, sent as
//    one "dt=taskflux" record at every stop and emptied.
//  - Peer statistics: one record per peer key (the first word) for the life
//    of the grid; every 300 s up to 4 requests of up to 4 records each go to
//    the HTTP reporter as "/PC/peer_info" lines, the rest wait.
//  - First events: the time from the grid's start to the first candidate
//    (1), the first connected peer (2) and the first request (3); each taken
//    once per grid.
//
// Owned by its grid; kernel thread-pool thread only. Time comes from the
// kernel clock; records go through the task report entry points.

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "kernel/Peer/peer_stat_info.h"
#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"

// Global figures a peer reads from the grid: download rate, upload rate,
// pools, seeding tasks, playing tasks, seeding tasks again, peers.
struct kernel_snapshot {
  std::array<uint32_t, 7> values{};
};

class CVmGridStatistics {
public:
  static constexpr double kPeerReportPeriodS = 300.0;
  // A report sends at most four requests of at most four records each; the
  // shorter reading ("up to four queued records at a time") would leave a
  // busy task's queue growing by every record past the fourth each period.
  static constexpr size_t kRecordsPerRequest = 4;
  static constexpr size_t kRequestsPerReport = 4;

  CVmGridStatistics();

  // Adds to the entry of (ip, location), creating it. Returns 0.
  int32_t add_location_flux(uint32_t ip, uint32_t location, int32_t up, int32_t down);
  // Sends the "dt=taskflux" record of `task_id` (also when empty) and
  // empties the map.
  void send_task_flux(const VM::peer& task_id);
  void clear_location_flux() { m_location_flux.clear(); }
  size_t location_flux_size() const { return m_location_flux.size(); }

  // Queues a record unless its peer key was queued before.
  void add_peer_stat(const peer_stat_info& record);
  // The peer report: nothing until the stopwatch shows more than 300 s.
  // `public_ip` is the NAT-detected address in network order.
  void report_peer_stats(const VM::peer& task_id, uint32_t public_ip);
  // Whether report_peer_stats would send now (callers skip fetching the
  // public address otherwise).
  bool peer_report_due() const { return m_report_stopwatch.elapsed() > kPeerReportPeriodS; }
  // The line of one request, built from `records` (at most 4).
  static std::string peer_info_line(const VM::peer& task_id, uint32_t public_ip,
                                    const std::list<peer_stat_info>& records);
  const std::list<peer_stat_info>& queued_peer_stats() const { return m_peer_stats; }

  // `start_ms` is the grid's start time on the kernel clock.
  void mark_first_event(int32_t kind, int32_t task_type, int64_t start_ms);
  // The stored times of kinds 1, 2 and 3 (0 for a kind not seen). Only the
  // grid's get_first_event_times asks, and nothing asks the grid: not
  // reached.
  void get_first_event_times(int32_t& out1, int32_t& out2, int32_t& out3) const;
  // -1 for a kind not seen yet (or out of 1..3).
  int32_t first_event_time(int32_t kind) const;

  // The seven kernel-wide figures at the moment of the call.
  // (not reached)
  static void get_kernel_snapshot(kernel_snapshot& out);

private:
  std::map<int64_t, std::pair<int32_t, int32_t>> m_location_flux;
  std::set<uint32_t> m_reported_peers;
  std::list<peer_stat_info> m_peer_stats;
  std::array<bool, 3> m_first_event_seen{};
  std::array<int32_t, 3> m_first_event_ms{};
  VM::timer m_report_stopwatch;
};
