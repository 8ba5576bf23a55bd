/*
 * Turns player commands and watch changes into stall records. Two periods are timed separately:
 * the watch period in set_play_status and the play period in set_task_play_state, each with its
 * own start stamp and its own counters in the stall report. A period's figures are read and sent
 * when it closes, before its start stamp is overwritten. The last read stored by record_read later
 * helps choose the halt type.
 */
#include "kernel/Task/CVmTaskPlayManagement.h"

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/CVmPlayChokeReport.h"
#include "kernel/Task/ITaskForApp.h"
#include "kernel/Task/VmTaskReports.h"
#include "foundation/VmClock.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

std::string CVmTaskPlayManagement::hash_text() { return m_owner ? m_owner->get_hash().to_hex() : std::string(); }

int32_t CVmTaskPlayManagement::record_read(const std::wstring& file_name, uint32_t end_piece, uint64_t offset) {
  {
    std::lock_guard lock(m_name_mutex);
    m_read_file_name = file_name;
  }
  m_read_piece = end_piece;
  m_read_offset = offset;
  return 0;
}

// The exchange succeeds only while the start is 0, so repeated queries can't shorten a period that
// is already open.
void CVmTaskPlayManagement::stamp_play_start() {
  uint32_t none = 0;
  if (m_play_state == 1)
    m_play_start.compare_exchange_strong(none, static_cast<uint32_t>(now_ms()));
}

void CVmTaskPlayManagement::set_task_play_state(int32_t code) {
  if (code == 282)
    m_play_state = 3;
  else if (code == 281)
    m_play_state = 2;
  else if (code == 280)
    m_play_state = 1;
  // The state above is kept even without an owner; only the records and the period need one.
  if (!m_owner)
    return;
  VM::peer hash = m_owner->get_hash();
  std::string hex = hash.to_hex();
  int32_t state = m_play_state;
  if ((state == 2 || state == 3) && m_play_start != 0) {
    // Unsigned 32-bit subtraction stays right when the clock wraps: start 4294967000 and now 704
    // give 1000 ms.
    uint32_t tpt = static_cast<uint32_t>(now_ms()) - m_play_start;
    int32_t nt = report_nat_type();
    uint32_t hc = m_choke ? m_choke->get_subplay_choke_num() : 0;
    uint32_t hta = m_choke ? m_choke->get_subplay_choke_time() : 0;
    uint32_t dhc = m_choke ? m_choke->get_drag_subplay_choke_num() : 0;
    uint32_t dht = m_choke ? m_choke->get_drag_subplay_choke_time() : 0;
    std::string record =
        VM::format("dt=play_halt_detail&ih=%1%&hc=%2%&hta=%3%&tpt=%4%&tt=%5%&nt=%6%&ht=%7%&dhc=%8%&dht=%9%", hex, hc,
                   static_cast<int32_t>(hta), tpt, 1, nt, m_halt_type, dhc, static_cast<int32_t>(dht));
    if (log_enabled(710))
      log_write(710, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%", hex, hc, hta, tpt, nt, m_halt_type, dhc, dht));
    task_report_record(report_bounded(std::move(record), 1024));
    // Reached only while a period closes, so a stop that follows a pause leaves the stored peak
    // alone.
    if (m_peak_recording && state == 3 && m_owner->copy_bitfield().set_count() > 20)
      config_set_int(config_item::kLastPerv, static_cast<int>(global_info().download_peak_rate()));
    // Zero marks the period closed; a stop after a pause then sends no second record.
    m_play_start = 0;
  }
  if (state == 1) {
    CVpBitField stored = m_owner->copy_bitfield();
    // A complete task opens no period here.
    if (stored.set_count() < stored.bit_total()) {
      m_play_start = static_cast<uint32_t>(now_ms());
      uint32_t have = stored.set_count();
      uint32_t read_end = m_read_piece;
      CVpBitField file_bits = m_owner->get_piece_bitfield(m_read_offset);
      // The first test keeps the unsigned subtraction from wrapping. With 100 pieces stored, a
      // read end of 40 leaves 60 and counts as near; 30 leaves 70, and the type is then 2 only if
      // the file has more than 16 pieces.
      bool near_end = read_end > have || have - read_end < 64;
      m_halt_type = near_end || file_bits.set_count() <= 16 ? 1 : 2;
    }
    if (m_choke) {
      // Cleared at play, so the next detail record counts this period's stalls only.
      m_choke->clear_subplay_choke();
      m_choke->clear_drag_subplay_choke();
    }
  }
  if (dump_enabled(12))
    dump_write(12, VM::format("[reporter]task_play_or_stop, infohash:%1%, command:%2%|", hex, code));
}

void CVmTaskPlayManagement::set_play_status(int32_t status) {
  if (m_owner) {
    VM::peer hash = m_owner->get_hash();
    file_system_set_playing_hash(hash, status == 1);
    // Compares with the old status, so it must run before m_play_status is replaced below; a
    // repeated 0 sends nothing.
    if (status == 0 && m_play_status == 1) {
      uint32_t play_ms = static_cast<uint32_t>(now_ms()) - m_status_start;
      int32_t nt = report_nat_type();
      uint32_t count = m_choke ? m_choke->get_play_choke_num() : 0;
      uint32_t time = m_choke ? m_choke->get_play_choke_time() : 0;
      std::string hex = hash.to_hex();
      report_play_halt(hex, count, time, play_ms, 1, nt);
      if (log_enabled(704))
        log_write(704, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", hex,
                                  wstring_to_string(file_system_get_task_name(hash)), count, time, play_ms, 1, nt));
      if (m_choke)
        m_choke->clear_play_choke();
    }
  }
  m_play_status = status;
  m_status_start = status != 0 ? static_cast<uint32_t>(now_ms()) : 0;
}
