// The task dispatcher's statistics: counting the registered tasks, publishing
// the counts and the 180-second task_stat reports.
#include <cstdio>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/VmKernelVersion.h"
#include "foundation/VmFormat.h"
#include "kernel/tracker/VmReporter.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kTasksMgmtStatDumpScheduling = 7;
constexpr int kLogUploadInfo = 502;
constexpr int kLogTaskStat = 708;
// Together with the paused state below, this is what makes a task inactive in the count; a task in
// any other state, such as 1281, counts as running.
constexpr int32_t kStateStopped = 1282;
constexpr int32_t kStatePaused = 1283;
// Progress is compared for equality with this value, so a task at 999 still counts as playing or
// downloading.
constexpr uint32_t kProgressComplete = 1000;
constexpr size_t kLineBuffer = 1024;

// Six bytes as upper-case hex without separators: 12 digits plus the terminating zero fill the 13
// characters exactly.
std::string tasks_mgmt_stat_mac_text() {
  const std::array<uint8_t, 6> mac = global_info().mac_address();
  char text[13] = {};
  std::snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

} // namespace

// The three reference counters are added to, not reset, so a caller that wants one pass's figures
// must zero them first. The published counts start from zero on each call.
void CVpTasksMgmt::update_task_statistics(uint64_t& seed_sum, uint64_t& peer_sum, uint64_t& inactive) {
  uint64_t downloading = 0, playing = 0, seeding = 0, total_peers = 0;
  for (CVmPeersPool* pool : m_pools) {
    CVmPeerTaskInterface& grid = pool->grid();
    const int32_t state = grid.get_task_state();
    // Skipping here keeps the pool's tracker figures and connected peers out of the sums: a paused
    // task with 4 peers adds 1 to `inactive` and nothing else.
    if (state == kStatePaused || state == kStateStopped) {
      ++inactive;
      continue;
    }
    // A finished task counts as seeding even while it plays.
    if (grid.get_download_progress() == kProgressComplete) {
      ++seeding;
    } else if (grid.get_play_status() != 0) {
      ++playing;
    } else {
      ++downloading;
    }
    int32_t peers = 0, seeds = 0;
    pool->tracker_rates(peers, seeds);
    peer_sum += static_cast<uint64_t>(static_cast<int64_t>(peers));
    seed_sum += static_cast<uint64_t>(static_cast<int64_t>(seeds));
    total_peers += static_cast<uint64_t>(pool->active_peer_count());
  }
  // Container tasks without a registered pool are idle too. With 7 tasks in the container, 5 pools
  // and 2 of those paused or stopped, the result is 2 + (7 - 5) = 4.
  inactive += m_ondemand_tasks() - static_cast<uint64_t>(m_pools.size());

  CVpGlobalInfo& info = global_info();
  info.set_total_peers(static_cast<uint32_t>(total_peers));
  // The total may fall back to 0 when peers close, while the peak keeps the highest count
  // published so far.
  info.update_peak_peer_count(static_cast<uint32_t>(total_peers));
  info.set_peer_pools(static_cast<uint32_t>(m_pools.size()));
  info.set_active_tasks(static_cast<uint32_t>(downloading + playing + seeding));
  info.set_downloading_tasks(static_cast<uint32_t>(downloading));
  info.set_playing_tasks(static_cast<uint32_t>(playing));
  info.set_seeding_tasks(static_cast<uint32_t>(seeding));
  info.update_seeding_flag(static_cast<uint32_t>(seeding));

  const int32_t upload_peers = info.upload_peer_count();
  // The counts are already published at this point; only the logging below is conditional. It
  // needs a seeding task and an upload peer count that differs from the last one noted. That one
  // starts at -1, so the first pass with a seeding task gets through even with 0 upload peers.
  if (seeding == 0 || upload_peers == m_last_upload_peer_count) return;
  m_last_upload_peer_count = upload_peers;
  const uint64_t upload_rate = info.upload_rate();
  if (dump_enabled(kTasksMgmtStatDumpScheduling)) {
    dump_write(
        kTasksMgmtStatDumpScheduling,
        VM::format(
            "|upload tasks info update for peer instant info|vmp_seed=%1%|vmp_downloading=%2%|"
            "vmp_playing=%3%|upload_peer_count=%4%|spare_upload_peer_count=%5%|upload_speed=%6%|",
            seeding, downloading, playing, upload_peers, info.spare_upload_peer_count(),
            upload_rate));
  }
  if (log_enabled(kLogUploadInfo)) {
    log_write(kLogUploadInfo, VM::format("%1%|%2%|%3%|%4%|%5%", seeding, info.max_upload_peer_count(),
                                         upload_peers, info.spare_upload_peer_count(), upload_rate));
  }
}

// Counts first, then reads the totals back from the global information, so the report carries the
// same figures that were just published.
void CVpTasksMgmt::report_task_statistics() {
  uint64_t seed_sum = 0, peer_sum = 0, inactive = 0;
  update_task_statistics(seed_sum, peer_sum, inactive);

  CVpGlobalInfo& info = global_info();
  // The shift turns bytes into whole KiB and drops the rest: 4096 gives 4, 1023 gives 0. The
  // download limit below is reported unshifted.
  const uint64_t down_kib = info.download_rate() >> 10;
  const uint64_t up_kib = info.upload_rate() >> 10;
  const uint64_t max_up_kib = info.upload_max_rate() >> 10;
  const uint64_t total_peers = info.total_peers();
  const uint64_t downloading = info.downloading_tasks();
  const uint64_t playing = info.playing_tasks();
  const uint64_t seeding = info.seeding_tasks();
  const uint64_t rate_limit = info.download_rate_limit();

  // The reporter formats the record: its mode field stands before mdt.
  const task_stat_values values{peer_sum, seed_sum, total_peers, max_up_kib, downloading, playing,
                                seeding,  inactive, down_kib,    up_kib,     rate_limit};
  // The text is built for the sink; only when the sink does not take it does the reporter get the
  // values, so a record goes one way or the other.
  if (!task_report_sunk(VM::format(
          "dt=task_stat&btd=%1%&btp=%2%&btsd=%3%&btst=%4%&ftd=%5%&ftp=%6%&ftsd=%7%&ftst=%8%"
          "&dr=%9%&ur=%10%&mdt=%11%",
          values.btd, values.btp, values.btsd, values.btst, values.ftd, values.ftp, values.ftsd,
          values.ftst, values.dr, values.ur, values.mdt)))
    report_task_stat(values);

  std::string line = VM::format(
      "/PC/task_stat?rprotocol=1*_*pvs=%1%*_*tdown=%2%*_*tplay=%3%*_*drate=%4%*_*urate=%5%"
      "*_*dev=%6%*_*ver=%7%*_*uver=%8%*_*mac=%9%",
      2, static_cast<uint32_t>(downloading), static_cast<uint32_t>(playing), down_kib, up_kib,
      info.platform_name(), kernel_version(), info.ui_version(), tasks_mgmt_stat_mac_text());
  // Cuts the line to 1023 bytes, from the end, so an overlong version text costs the trailing mac
  // field first.
  if (line.size() > kLineBuffer - 1) line.resize(kLineBuffer - 1);
  task_http_report(line);

  if (log_enabled(kLogTaskStat)) {
    // The speed-limit type stands last, as field 13 when the id is field 0; a field inserted
    // earlier would shift it for whoever reads the log by position. It reads -1 while the
    // advertisement cap holds.
    log_write(kLogTaskStat,
              VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%|%9%|%10%|%11%|%12%|%13%", peer_sum, seed_sum, total_peers,
                         max_up_kib, downloading, playing, seeding, inactive, down_kib, up_kib, rate_limit,
                         info.available_max_uprate(), info.get_speed_limit_type()));
  }
  if (dump_enabled(kTasksMgmtStatDumpScheduling)) {
    // Unlike the dump in update_task_statistics, this one is written on every report while
    // enabled, whether or not anything seeds or the upload peer count changed.
    dump_write(kTasksMgmtStatDumpScheduling,
               VM::format("|global task info "
                          "update|vmp_seed=%1%|upload_peer_count=%2%|spare_upload_peer_count=%3%|"
                          "upload_speed=%4%|",
                          seeding, info.upload_peer_count(), info.spare_upload_peer_count(),
                          info.upload_rate()));
  }
}
