/*
 * Times one playback stall at a time and turns it into records and counters. A data query stamps
 * the start, a failed read arms the stall, and the next served read hands it to the kind's
 * report() and clears the timing. measure_stall() collects the figures and send_stall() sends and
 * counts them, so a kind that uses both must measure first.
 */
#include "kernel/Task/CVmPlayChokeReport.h"

#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/ITaskForApp.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/Task/VmTaskReports.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

// Leaves the start time alone, so the stall is still measured from the first query. When failed
// reads repeat, the last one that finds the task and its statistics sets the rate.
void CVmPlayChokeReport::start_stall(const VM::peer& hash) {
  m_hash = hash;
  if (auto task = CVmTaskContainer::instance().find_task_shared(hash))
    if (CVmTaskStatisticInfo* stats = task->get_statistic_info())
      m_start_rate = static_cast<uint32_t>(stats->get_download_speed());
  m_started = true;
}

uint32_t CVmPlayChokeReport::note_data_query() {
  // Zero means no timing is running; later queries of the same stall therefore keep the first
  // stamp.
  if (m_stall_start == 0 && m_owner && m_owner->get_play_state() == 1)
    m_stall_start = static_cast<uint32_t>(now_ms());
  return m_stall_start;
}

int32_t CVmPlayChokeReport::end_stall() {
  // A served read with no failure before it keeps the start stamp, so a later failure is timed
  // from that earlier query.
  if (m_stall_start == 0 || !m_started)
    return -1;
  // Must run before the reset, which wipes the start and rate the report reads. The result is
  // ignored: a stall of implausible length is dropped and reset too.
  report();
  reset_all();
  return 0;
}

uint32_t CVmPlayChokeReport::stall_duration() const {
  // Unsigned subtraction stays right when the 32-bit millisecond value wraps during a stall. Both
  // limits are exclusive: 1000 and 300000 give 0, 1001 and 299999 are kept.
  uint32_t d = static_cast<uint32_t>(now_ms()) - m_stall_start;
  return d > 1000 && d < 300000 ? d : 0;
}

// The counters outlive the stall and have their own clear methods.
void CVmPlayChokeReport::reset_all() {
  m_stall_start = 0;
  m_start_rate = 0;
  m_started = false;
}

void CVmPlayChokeReport::add_choke_count(uint32_t n) {
  m_play_choke_num += n;
  m_subplay_choke_num += n;
}

void CVmPlayChokeReport::add_choke_time(uint32_t t) {
  m_play_choke_time += t;
  m_subplay_choke_time += t;
}

void CVmPlayChokeReport::clear_play_choke() {
  m_play_choke_num = 0;
  m_play_choke_time = 0;
}

void CVmPlayChokeReport::clear_subplay_choke() {
  m_subplay_choke_num = 0;
  m_subplay_choke_time = 0;
}

void CVmPlayChokeReport::clear_drag_subplay_choke() {
  m_drag_subplay_choke_num = 0;
  m_drag_subplay_choke_time = 0;
}

bool CVmPlayChokeReport::measure_stall(StallFigures& f) const {
  f.ct = stall_duration();
  if (f.ct == 0)
    return false;
  f.pt = static_cast<uint32_t>(now_ms()) - m_stall_start - f.ct;
  CVmTaskStatisticInfo* stats = m_owner->get_statistic_info();
  f.msf = stats ? stats->get_count() : 0;
  f.dfms = m_owner->query_grid_state() ? 1 : 0;
  f.pcn = m_play_choke_num;
  f.mds = stats ? static_cast<uint32_t>(stats->get_peak_download_speed()) : 0;
  // The shift divides by 1024, so 2048 becomes 2; the peak speed above is passed on unshifted.
  f.ds = m_start_rate >> 10;
  f.nds = stats ? static_cast<uint32_t>(stats->get_download_speed()) >> 10 : 0;
  return true;
}

void CVmPlayChokeReport::send_stall(const StallFigures& f, int32_t pn, int32_t bgn, int32_t end, uint32_t pct,
                                    int64_t sixth, const char* eleventh) {
  const std::string hash = m_hash.to_hex();
  task_report_record(report_bounded(
      VM::format("dt=pchoke&ih=%1%&ds=%2%&nds=%3%&pn=%4%&ct=%5%&pt=%6%&bgn=%7%&end=%8%&msf=%9%&dfms=%10%&pct=%11%"
                 "&pcn=%12%&mds=%13%",
                 hash, static_cast<int32_t>(f.ds), static_cast<int32_t>(f.nds), pn, static_cast<int32_t>(f.ct),
                 static_cast<int32_t>(f.pt), bgn, end, static_cast<int32_t>(f.msf), f.dfms,
                 static_cast<int32_t>(pct), static_cast<int32_t>(f.pcn), static_cast<int32_t>(f.mds)),
      1024));
  if (dump_enabled(14))
    dump_write(14, VM::format(std::string("pchoke|dl_rate=%1%|new_dl_rate=%2%|ulIdxBegin=%3%|pause_time=%4%|"
                                          "play_time=%5%|needlen=%6%|begin_idx=%7%|end_idx=%8%|ms_flux=%9%|"
                                          "if_ms=%10%|") +
                                  eleventh + "=%11%|total_pchoke_num=%12%|max_download_rate=%13%|",
                              f.ds, f.nds, pn, f.ct, f.pt, sixth, bgn, end, f.msf, f.dfms, pct, f.pcn, f.mds));
  if (log_enabled(701))
    log_write(701, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%|%9%|%10%|%11%|%12%|%13%|%14%", hash, f.ds, pn, f.ct,
                              f.pt, sixth, bgn, end, f.msf, f.dfms, pct, f.pcn, f.mds, m_owner->get_play_rate() / 8));
  // Whole seconds, rounded down: 1001 ms is sent as 1.
  task_send_login_command(1, m_hash, f.ct / 1000, f.ds);
  add_choke_count(1);
  add_choke_time(f.ct);
}
