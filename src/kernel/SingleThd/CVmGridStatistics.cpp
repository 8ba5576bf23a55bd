/*
 * Gathers a grid's traffic sums, peer records and first-event times, and turns the first two into
 * report text. Traffic is summed per address and location until send_task_flux sends and clears
 * it. Peer records pass a filter of keys already seen, wait in a queue, and leave in small batches
 * when report_peer_stats finds the period over. First-event times are stored once and read back on
 * request.
 */
#include "kernel/SingleThd/CVmGridStatistics.h"

#include <cstdio>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/VmKernelVersion.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"

namespace {

std::string mac_text() {
  const std::array<uint8_t, 6> mac = global_info().mac_address();
  // Twelve hex digits and the closing zero.
  char text[13] = {};
  std::snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

} // namespace

CVmGridStatistics::CVmGridStatistics() = default;

int32_t CVmGridStatistics::add_location_flux(uint32_t ip, uint32_t location, int32_t up, int32_t down) {
  // Address in the high half, location in the low half: 0x0A000001 with location 9 becomes
  // 0x0A00000100000009. The map thus orders by address, then location, with addresses from
  // 0x80000000 up first, as their keys are negative.
  const auto key = static_cast<int64_t>((static_cast<uint64_t>(ip) << 32) | location);
  auto [entry, inserted] = m_location_flux.try_emplace(key, up, down);
  if (!inserted) {
    // The wire fields are signed 32-bit; wrap like them instead of
    // overflowing a signed addition.
    entry->second.first = static_cast<int32_t>(static_cast<uint32_t>(entry->second.first) + static_cast<uint32_t>(up));
    entry->second.second =
        static_cast<int32_t>(static_cast<uint32_t>(entry->second.second) + static_cast<uint32_t>(down));
  }
  return 0;
}

void CVmGridStatistics::send_task_flux(const VM::peer& task_id) {
  std::string record = "dt=taskflux&taskid=" + task_id.to_hex();
  for (const auto& [key, flux] : m_location_flux) {
    // Back to unsigned before shifting, so a negative key yields its address without sign bits
    // spread into it.
    const auto bits = static_cast<uint64_t>(key);
    record += VM::format("&ip=%1%&location=%2%&uflux=%3%&dflux=%4%", static_cast<uint32_t>(bits >> 32),
                         static_cast<uint32_t>(bits & 0xFFFFFFFFu), flux.first, flux.second);
  }
  task_report_record(record);
  m_location_flux.clear();
}

void CVmGridStatistics::add_peer_stat(const peer_stat_info& record) {
  // The key stays in the set after its record is sent, so a peer that comes back later is not
  // queued again.
  if (!m_reported_peers.insert(record.public_ip).second) return;
  m_peer_stats.push_back(record);
}

std::string CVmGridStatistics::peer_info_line(const VM::peer& task_id, uint32_t public_ip,
                                              const std::list<peer_stat_info>& records) {
  std::string line = VM::format("/PC/peer_info?rprotocol=1*_*cip=%1%*_*mac=%2%*_*ver=%3%*_*ih=%4%*_*value=",
                                ip_to_string(public_ip), mac_text(), kernel_full_version(), task_id.to_hex());
  bool first = true;
  for (const peer_stat_info& record : records) {
    if (!first) line += "|";
    first = false;
    line += record.to_report();
  }
  // The line was built in a 1024-byte buffer.
  if (line.size() > 1023) line.resize(1023);
  return line;
}

void CVmGridStatistics::report_peer_stats(const VM::peer& task_id, uint32_t public_ip) {
  if (!peer_report_due()) return;
  // Restarted before the queue is looked at, so a due call with nothing to send also begins a new
  // period.
  m_report_stopwatch.restart();
  for (size_t request = 0; request < kRequestsPerReport && !m_peer_stats.empty(); ++request) {
    std::list<peer_stat_info> batch;
    while (batch.size() < kRecordsPerRequest && !m_peer_stats.empty()) {
      // Moves the oldest record over without copying it. With 17 queued, four batches of 4 go out
      // and one record waits for the next period.
      batch.splice(batch.end(), m_peer_stats, m_peer_stats.begin());
    }
    task_http_report(peer_info_line(task_id, public_ip, batch));
  }
}

void CVmGridStatistics::mark_first_event(int32_t kind, int32_t task_type, int64_t start_ms) {
  if (kind < 1 || kind > 3) return;
  const auto i = static_cast<size_t>(kind - 1);
  if (m_first_event_seen[i]) return;
  m_first_event_seen[i] = true;
  // A boot task stores 0 but still counts as seen, so first_event_time answers 0 for it and not
  // -1.
  m_first_event_ms[i] = task_type == task::kBoot ? 0 : static_cast<int32_t>(now_ms() - start_ms);
}

// A kind not seen gives 0 here, the same as an event at time 0; first_event_time can tell the two
// apart.
void CVmGridStatistics::get_first_event_times(int32_t& out1, int32_t& out2, int32_t& out3) const {
  out1 = m_first_event_seen[0] ? m_first_event_ms[0] : 0;
  out2 = m_first_event_seen[1] ? m_first_event_ms[1] : 0;
  out3 = m_first_event_seen[2] ? m_first_event_ms[2] : 0;
}

int32_t CVmGridStatistics::first_event_time(int32_t kind) const {
  if (kind < 1 || kind > 3 || !m_first_event_seen[static_cast<size_t>(kind - 1)]) return -1;
  return m_first_event_ms[static_cast<size_t>(kind - 1)];
}

void CVmGridStatistics::get_kernel_snapshot(kernel_snapshot& out) {
  CVpGlobalInfo& info = global_info();
  // Readers go by position, so the order of this list must stay as it is.
  out.values = {static_cast<uint32_t>(info.download_rate()),
                static_cast<uint32_t>(info.upload_rate()),
                info.peer_pools(),
                info.seeding_tasks(),
                info.playing_tasks(),
                info.seeding_tasks(),
                info.total_peers()};
}
