/*
 * Works out which pieces at the head and tail of a task's files matter, and sends a task's traffic
 * reports. The piece helpers turn byte lengths into piece numbers through kPieceSize and keep
 * nothing but configuration values read on first use. Each report function first asks the
 * statistics object for its counters and sends nothing when that declines. Otherwise the same
 * counters go to the reporters and, where enabled, to the dump and the log.
 */
#include "kernel/Task/VmTaskPieces.h"

#include <algorithm>
#include <cwctype>

#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskCommon.h"
#include "kernel/Task/VmTaskReports.h"
#include "kernel/VmKernelVersion.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

void urgent_pieces_of_files(const std::vector<CSubFileInfo>& files, uint32_t head_count,
                            std::set<uint32_t>& out) {
  // Bytes before the current file. Files share pieces where they meet: with files of 1.5 and 1
  // pieces and head_count 1, the first adds 0 and then 1 and 0 for its end, the second starts in
  // piece 1 and adds 1, then 2 and 1, so the set is {0, 1, 2}.
  uint64_t total = 0;
  for (const auto& f : files) {
    uint64_t first = total / kPieceSize;
    uint64_t count = std::min<uint64_t>((f.length + kPieceSize - 1) / kPieceSize, head_count);
    for (uint64_t i = 0; i < count; ++i)
      out.insert(static_cast<uint32_t>(first + i));
    total += f.length;
    uint64_t last = (total + kPieceSize - 1) / kPieceSize;
    // `last` is one past the final piece so far. It is 0 only while all files up to here are
    // empty, when last - 1 would wrap; when it is 1, piece 0 has no piece before it to add.
    if (last != 0) {
      out.insert(static_cast<uint32_t>(last - 1));
      if (last - 1 != 0)
        out.insert(static_cast<uint32_t>(last - 2));
    }
  }
}

// Item 60 defaults to one piece: the tail range is the last piece when the
// profile says nothing.
static_assert(config_item::kMaxIndexSize.def == kPieceSize);

int32_t tail_range_of_task(const VM::peer& hash, uint32_t piece, uint32_t& last, uint32_t& count) {
  static const int64_t tail_bytes = config_get_int(config_item::kMaxIndexSize);
  std::vector<CSubFileInfo> files;
  file_system_get_subfile_info(hash, &files);
  uint32_t first = 0;
  last = 0;
  std::wstring name;
  // Each file with a known range overwrites the results until one holds `piece`, which is how the
  // last such file becomes the fallback. Files whose range query fails are skipped; if none
  // answers, last and count both end as 0.
  for (const auto& f : files) {
    uint32_t a = 0, b = 0;
    if (file_system_get_file_piece_range(hash, f.name, a, b) != 0) continue;
    first = a;
    last = b;
    name = f.name;
    if (a <= piece && piece <= b) break;
  }
  // The extension keeps its dot and is lowered, so "A.MP4" matches ".mp4". A name without a dot
  // takes the proportional branch.
  size_t dot = name.rfind(L'.');
  std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  if (ext == L".mp4" || ext == L".rm" || ext == L".rmvb" || ext == L".wma" || ext == L".wmv" ||
      ext == L".asf") {
    count = static_cast<uint32_t>(tail_bytes / kPieceSize);
    // Keeps the tail from covering a short file: with a setting of 4 pieces, last = 10 gives 4 but
    // last = 3 gives 1.
    if (last <= count) count = 1;
  } else {
    // The piece difference is an integer: taken through single precision it
    // would round for files of 2^24 pieces and more.
    count = static_cast<uint32_t>(static_cast<double>(last - first) * 0.015);
  }
  return 0;
}

uint32_t urgent_head_count() {
  static const uint32_t count = static_cast<uint32_t>(config_get_int(config_item::kVmpUrgencyRegionSize));
  return count;
}

void send_task_detail_report(const VM::peer& hash, const std::wstring& name, CVmTaskStatisticInfo& stats) {
  CVmTaskStatisticInfo::detail_flux d{};
  if (!stats.get_detail_flux(d))
    return;
  int32_t nt = report_nat_type();
  std::string hex = hash.to_hex();
  report_task_flush(hex, d.udp_down_kb, d.udp_up_kb, d.tcp_down_kb, d.tcp_up_kb, nt);
  if (dump_enabled(12))
    dump_write(12, VM::format("[reporter]task detail, infohash:%1%, udp download:%2%, udp upload:%3%, tcp "
                              "download:%4%, tcpupload:%5%, nat type:%6%|",
                              hex, d.udp_down_kb, d.udp_up_kb, d.tcp_down_kb, d.tcp_up_kb, nt));
  if (log_enabled(703))
    log_write(703, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", hex, wstring_to_string(name), d.udp_down_kb,
                              d.udp_up_kb, d.tcp_down_kb, d.tcp_up_kb, nt));
}

void send_task_flux_report(const VM::peer& hash, const std::wstring& name, CVmTaskStatisticInfo& stats, IPeers* grid,
                           const flux_line_values& values) {
  CVmTaskStatisticInfo::source_flux f{};
  if (!stats.get_source_flux(f))
    return;
  // A task may have no grid; its peer counts are then reported as 0.
  uint32_t act = grid ? static_cast<uint32_t>(grid->get_active_peer_count()) : 0;
  uint32_t tmp = grid ? static_cast<uint32_t>(grid->get_temp_peer_count()) : 0;
  std::string hex = hash.to_hex();
  task_report_record(report_bounded(VM::format("dt=taskflux_source&ih=%1%&msf=%2%&hmsf=%3%&nrf=%4%&tdr=%5%&apn=%6%"
                                               "&an=%7%",
                                               hex, f.ms, f.hidden, f.normal, f.download_speed, act, tmp),
                                    256));
  auto mac = global_info().mac_address();
  // Only the HTTP line swaps its last two counts. With live_counts, sequence 7 and report_id 42 it
  // says an=7 and pn=42, while the record, dump and log still carry the peer counts.
  uint32_t an = values.live_counts ? values.sequence : act;
  uint32_t pn = values.live_counts ? values.report_id : tmp;
  task_http_report(report_bounded(
      VM::format("/PC/taskflux_source?rprotocol=2*_*cip=%1%*_*mac=%2%*_*ver=%3%*_*pt=%4%*_*ih=%5%*_*msf=%6%*_*hmsf="
                 "%7%*_*nrf=%8%*_*tdr=%9%*_*an=%10%*_*pn=%11%*_*dev=%12%*_*uver=%13%",
                 ip_to_string(report_public_ip()), bytes_to_hex(mac.data(), mac.size()), kernel_full_version(),
                 values.pt, hex, f.ms, f.hidden, f.normal, f.download_speed, an, pn, get_client_type_name(),
                 global_info().ui_version()),
      1024));
  if (dump_enabled(12))
    dump_write(12, VM::format("[reporter]task flux statistic, infohash:%1%, ms flux:%2%, hidden ms flux:%3%, normal "
                              "flux:%4%, task download rate:%5%, act peer count:%6%, tmp peer count:%7%|",
                              hex, f.ms, f.hidden, f.normal, f.download_speed, act, tmp));
  if (log_enabled(702))
    log_write(702, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%", hex, wstring_to_string(name), f.ms, f.hidden,
                              f.normal, f.download_speed, act, tmp));
}
