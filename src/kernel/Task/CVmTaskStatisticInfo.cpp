/*
 * Keeps a task's traffic and source figures and hands them out as deltas, flux records and a
 * task_info snapshot. The two take-delta methods remember the total they last saw, and
 * fill_task_info reports those remembered totals, so its byte counts advance only when deltas are
 * taken.
 */
#include "kernel/Task/CVmTaskStatisticInfo.h"

// With 3000 remembered and a total of 5000 it returns 2000; a second call without new traffic
// returns 0.
uint64_t CVmTaskStatisticInfo::take_download_delta() {
  uint64_t total = m_download.total_bytes();
  uint64_t delta = total - m_last_download_total;
  m_last_download_total = total;
  return delta;
}

uint64_t CVmTaskStatisticInfo::take_upload_delta() {
  uint64_t total = m_upload.total_bytes();
  uint64_t delta = total - m_last_upload_total;
  m_last_upload_total = total;
  return delta;
}

int32_t CVmTaskStatisticInfo::set_play_state(int32_t state, int32_t position) {
  bool finished = m_progress == 1000;
  m_play_state = finished ? 0 : state;
  m_play_position = finished ? 0 : position;
  return 0;
}

// Other kinds are not counted, so they never enter the flux sum.
void CVmTaskStatisticInfo::count_source(int32_t kind) {
  if (kind == 1)
    ++m_ms_count;
  else if (kind == 2)
    ++m_hidden_count;
  else if (kind == 3)
    ++m_normal_count;
}

bool CVmTaskStatisticInfo::get_source_flux(source_flux& out) {
  uint32_t sum = get_flux_sum();
  if (static_cast<int32_t>(sum) <= 0)
    return false;
  out = {sum, m_ms_count, m_hidden_count, m_normal_count, static_cast<uint32_t>(get_download_speed())};
  return true;
}

bool CVmTaskStatisticInfo::get_detail_flux(detail_flux& out) {
  if (m_download.total_bytes() <= 1024 && m_upload.total_bytes() <= 1024)
    return false;
  // Typed totals are cleared as they are read and rounded down to whole KB: 1500 bytes give 1.
  out.udp_down_kb = take_download_total(2) / 1024;
  out.udp_up_kb = take_upload_total(2) / 1024;
  out.tcp_down_kb = take_download_total(1) / 1024;
  out.tcp_up_kb = take_upload_total(1) / 1024;
  return true;
}

void CVmTaskStatisticInfo::fill_task_info(task::task_info& info) {
  info.download_total = m_last_download_total;
  info.upload_total = m_last_upload_total;
  info.progress = m_progress;
  info.download_rate = static_cast<uint32_t>(get_download_speed());
  info.upload_rate = static_cast<uint32_t>(get_upload_speed());
  info.need_time = static_cast<uint32_t>(m_remaining);
  info.play_state = m_play_state;
  info.play_position = m_play_position;
}

void CVmTaskStatisticInfo::clear_counts() { m_ms_count = m_hidden_count = m_normal_count = 0; }

// The remembered delta totals stay too, matching the meters' kept totals, so the next delta holds
// only bytes not yet taken.
void CVmTaskStatisticInfo::reset() {
  clear_counts();
  m_download.reset_rate(0);
  m_upload.reset_rate(0);
}
