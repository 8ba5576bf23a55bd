#include "kernel/Task/CVmPlayChokeReport.h"

#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/ITaskForApp.h"
#include "kernel/common/VmClock.h"

void CVmPlayChokeReport::start_stall(const VM::peer& hash) {
  m_hash = hash;
  if (auto task = CVmTaskContainer::instance().find_task_shared(hash))
    if (CVmTaskStatisticInfo* stats = task->get_statistic_info())
      m_start_rate = static_cast<uint32_t>(stats->get_download_speed());
  m_started = true;
}

uint32_t CVmPlayChokeReport::note_data_query() {
  if (m_stall_start == 0 && m_owner && m_owner->get_play_state() == 1)
    m_stall_start = static_cast<uint32_t>(now_ms());
  return m_stall_start;
}

int32_t CVmPlayChokeReport::end_stall() {
  if (m_stall_start == 0 || !m_started)
    return -1;
  report();
  reset_all();
  return 0;
}

uint32_t CVmPlayChokeReport::stall_duration() const {
  uint32_t d = static_cast<uint32_t>(now_ms()) - m_stall_start;
  return d > 1000 && d < 300000 ? d : 0;
}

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
