#include "kernel/Task/CVmEntitySubTask.h"

#include "kernel/CVpGlobalInfo.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmLog.h"

void CVmEntitySubTask::update_progress() {
  if (!m_control)
    return;
  uint32_t total = m_control->bit_total();
  if (total != 0)
    m_stats.set_progress(static_cast<uint32_t>(uint64_t{m_control->set_count()} * 1000 / total));
  uint64_t remaining = file_system_get_remaining_bytes(m_hash);
  uint64_t speed = m_stats.get_download_speed();
  int32_t seconds = -1;
  if (m_control->get_state() == 1281 && m_stats.get_progress() < 1000 && speed != 0)
    seconds = static_cast<int32_t>(remaining / speed);
  m_stats.set_remaining_time(seconds);
}

void CVmEntitySubTask::stop() {
  set_state(1282);
  m_stats.reset();
}

void CVmEntitySubTask::on_downloaded(uint32_t piece, bool ok) {
  if (!m_control)
    return;
  if (ok)
    m_control->set_piece(piece);
  else
    on_erase_piece(piece);
}

void CVmEntitySubTask::on_erase_piece(uint32_t piece) {
  if (log_enabled(441))
    log_write(441, std::to_string(piece) + "|" + m_hash.to_hex());
  if (m_control)
    m_control->clear_piece(piece);
}

void CVmEntitySubTask::add_download_bytes(uint64_t bytes, int32_t kind) {
  global_info().add_download_bytes(bytes, kind);
  m_stats.add_download(bytes, kind);
}

void CVmEntitySubTask::add_upload_bytes(uint64_t bytes, int32_t kind) {
  global_info().add_upload_bytes(bytes, kind);
  m_stats.add_upload(bytes, kind);
}

void CVmEntitySubTask::fill_info(task::task_info& info) {
  m_stats.fill_task_info(info);
  info.status = get_state();
  info.media_file_status = m_check_outcome;
  if (m_control) {
    info.url = m_control->task_url();
    info.privilege = static_cast<uint32_t>(m_control->get_privilege());
    info.file_save_path = m_control->save_dir();
  }
}
