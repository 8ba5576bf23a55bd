#include "kernel/Task/CVmVODPlayChokeReport.h"

#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/ITaskForApp.h"
#include "kernel/Task/VmTaskReports.h"
#include "kernel/common/VmClock.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

int32_t CVmVODPlayChokeReport::report() {
  if (!m_owner)
    return -1;
  if (m_owner->get_play_state() != 1)
    return 0;
  uint32_t first = static_cast<uint32_t>(-1), last = static_cast<uint32_t>(-1);
  file_system_get_file_piece_range(m_hash, m_file_name, first, last);
  int32_t bgn = static_cast<int32_t>(first), end = static_cast<int32_t>(last);
  uint32_t ct = stall_duration();
  if (ct == 0)
    return 0;
  uint32_t pt = static_cast<uint32_t>(now_ms()) - m_stall_start - ct;

  CVmTaskStatisticInfo* stats = m_owner->get_statistic_info();
  uint32_t msf = stats ? stats->get_count() : 0;
  int32_t dfms = m_owner->query_grid_state() ? 1 : 0;
  uint32_t pcn = m_play_choke_num;
  uint32_t mds = stats ? static_cast<uint32_t>(stats->get_peak_download_speed()) : 0;
  int32_t pct = m_drag.is_user_drag() ? 1 : 0;
  uint32_t ds = m_start_rate >> 10;
  uint32_t nds = stats ? static_cast<uint32_t>(stats->get_download_speed()) >> 10 : 0;
  int32_t pn = static_cast<int32_t>(m_begin_piece);
  int32_t end_piece = static_cast<int32_t>(m_end_piece);
  std::string hash = m_hash.to_hex();

  task_report_record(report_bounded(
      VM::format("dt=pchoke&ih=%1%&ds=%2%&nds=%3%&pn=%4%&ct=%5%&pt=%6%&bgn=%7%&end=%8%&msf=%9%&dfms=%10%&pct=%11%"
                 "&pcn=%12%&mds=%13%",
                 hash, static_cast<int32_t>(ds), static_cast<int32_t>(nds), pn, static_cast<int32_t>(ct),
                 static_cast<int32_t>(pt), bgn, end, static_cast<int32_t>(msf), dfms, pct,
                 static_cast<int32_t>(pcn), static_cast<int32_t>(mds)),
      1024));
  if (dump_enabled(14))
    dump_write(14, VM::format("pchoke|dl_rate=%1%|new_dl_rate=%2%|ulIdxBegin=%3%|pause_time=%4%|play_time=%5%|"
                              "needlen=%6%|begin_idx=%7%|end_idx=%8%|ms_flux=%9%|if_ms=%10%|is_user_drag=%11%|"
                              "total_pchoke_num=%12%|max_download_rate=%13%|",
                              ds, nds, pn, ct, pt, end_piece, bgn, end, msf, dfms, pct, pcn, mds));
  if (log_enabled(701))
    log_write(701, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%|%9%|%10%|%11%|%12%|%13%|%14%", hash, ds, pn, ct, pt,
                              end_piece, bgn, end, msf, dfms, pct, pcn, mds, m_owner->get_play_rate() / 8));
  task_send_login_command(1, m_hash, ct / 1000, ds);
  add_choke_count(1);
  add_choke_time(ct);
  if (m_drag.is_user_drag()) {
    add_drag_choke_count(1);
    add_drag_choke_time(ct);
  }
  return 0;
}
