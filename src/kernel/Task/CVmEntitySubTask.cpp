#include "kernel/Task/CVmEntitySubTask.h"

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/CVmStorageRetry.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmVirtualTask.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/ITaskForAppCommonImplement.h"
#include "kernel/Task/VmTaskMessages.h"
#include "kernel/common/VmFile.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
void dump14(const std::string& text) {
  if (dump_enabled(14))
    dump_write(14, text);
}
} // namespace

void CVmEntitySubTask::set_persist(std::unique_ptr<IVpPersist> store) {
  m_control = store ? std::make_unique<CVmTaskControlData>(std::move(store)) : nullptr;
}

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

void CVmEntitySubTask::check_files() {
  if (!m_control || m_control->set_count() == 0)
    return;
  std::vector<CSubFileInfo> all, failed;
  file_system_get_subfile_info(m_hash, &all);
  CVpBitField bits = m_control->bitfield();
  CVpBitField head = m_control->head_bitfield();
  file_system_verify_files(m_hash, failed, bits, head);
  // The control data's bitfield takes what storage found in memory; the
  // control file takes it with the record's next write (every setter writes
  // the whole record): the change of state below when files failed.
  if (bits.bit_total() == m_control->bit_total())
    m_control->take_bitfield_unsaved(bits);
  // Before its metafile a task has no files to check: nothing failed, and a
  // running task must not be stopped for it.
  if (all.empty()) {
  } else if (!failed.empty() && failed.size() < all.size()) {
    m_check_outcome = kCheckSomeFailed;
    set_state(1282);
  } else if (failed.size() == all.size()) {
    m_check_outcome = kCheckAllFailed;
    set_state(1282);
  }
  if (log_enabled(442))
    log_write(442, m_hash.to_hex() + "|" + std::to_string(all.size()) + "|" + std::to_string(failed.size()));
  update_progress();
}

void CVmEntitySubTask::publish_check() {
  if (m_check_outcome != kCheckNone && m_control) {
    m_control->save_all();
    auto& container = CVmTaskContainer::instance();
    auto task = container.find_task_shared(m_hash);
    container.open_task_files(task.get(), 0);
    // Any virtual task, a preload (type 6) too: with failed files it must
    // not go on downloading into them.
    if (dynamic_cast<CVmVirtualTask*>(task.get()) != nullptr)
      if (IPeers* grid = task->get_peers())
        grid->halt();
  }
  m_check_outcome = kCheckNone;
}

void CVmEntitySubTask::mark_complete() {
  set_state(1282);
  if (m_control) {
    CVpBitField bits = file_system_get_bitfield(m_hash);
    if (bits.bit_total() == m_control->bit_total()) {
      m_control->set_bitfield(bits);
      // The rebuild has just read and checked every piece of the files as
      // they stand: their fingerprint goes with the record, so the start
      // that follows does not read and hash the whole film a second time.
      m_control->set_data_stamp(file_system_get_data_stamp(m_hash));
    }
  }
  update_progress();
  auto record = std::make_unique<message::message_param>();
  record->hash = m_hash;
  record->id = kMsgTaskCompleted;
  task_post_record(1, kMsgTaskCompleted, std::move(record));
}

void CVmEntitySubTask::stop() {
  // Every marked piece is in the files by now: their fingerprint as it
  // stands goes with the state, so an unchanged task is not checked again on
  // the next load.
  if (m_control)
    m_control->set_data_stamp(file_system_get_data_stamp(m_hash));
  set_state(1282);
  m_stats.reset();
}

void CVmEntitySubTask::on_downloaded(uint32_t piece, bool ok) {
  if (!m_control)
    return;
  if (ok) {
    // The piece is in the data files now; their fingerprint goes with the
    // record, so a later change of the files shows at the next load.
    m_control->set_data_stamp(file_system_get_data_stamp(m_hash));
    m_control->set_piece(piece);
    report_save_error();
  } else {
    on_erase_piece(piece);
  }
}

void CVmEntitySubTask::report_save_error() {
  if (int32_t error = m_control ? m_control->save_error() : 0; error != 0)
    CVmStorageRetry::instance().note(m_hash, error, CVmStorageRetry::Where::kControlFile);
}

void CVmEntitySubTask::on_erase_piece(uint32_t piece) {
  if (log_enabled(441))
    log_write(441, std::to_string(piece) + "|" + m_hash.to_hex());
  // Whether the task held every piece is read from the control data too:
  // the progress figure is refreshed only by the timer step, so a piece
  // found damaged within a step of another one coming back saw it still
  // below 1000, and was never asked again (a reading player's answer ended
  // at it).
  const bool whole = m_control && m_control->bit_total() != 0 && m_control->set_count() == m_control->bit_total();
  if (progress() == 1000 || whole) m_refetch_dropped = true;
  if (m_control)
    m_control->clear_piece(piece);
}

bool CVmEntitySubTask::refetch_dropped_pieces(ITaskForApp& task, IPeers* grid) {
  if (progress() == 1000 || !m_refetch_dropped.exchange(false)) return false;
  const int32_t state = task.get_state();
  if (state != 1281 && state != 1283)
    return false; // stopped by the user: the next start fetches it
  if (log_enabled(417)) log_write(417, "refetch_dropped_pieces|" + m_hash.to_hex());
  if (state == 1281 && grid)
    grid->resume(true);
  else
    task.start(1281); // makes the grid a task loaded finished never needed
  return true;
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

void CVmEntitySubTask::fill_detail(task::task_info& info) {
  fill_info(info);
  info.piece_size = file_system_get_piece_len(m_hash);
  info.piece_count = file_system_get_piece_count(m_hash);
  info.vmp_save_path = file_system_get_task_torrent(m_hash);
  std::wstring dir = file_system_get_task_dir(m_hash);
  if (!dir.empty())
    info.file_save_path = dir;
}

void CVmEntitySubTask::fill_speed_info(task_speed_info& info) {
  info.download_speed = static_cast<uint16_t>(m_stats.get_download_speed() << 10);
  info.upload_speed = static_cast<uint16_t>(m_stats.get_upload_speed() << 10);
  info.upload_delta = m_stats.take_upload_delta();
  info.download_delta = m_stats.take_download_delta();
}

int32_t CVmEntitySubTask::make_persistent() { return m_control ? m_control->make_persistent() : -1; }

CVpBitField* CVmEntitySubTask::head_bitfield_address() {
  return m_control ? m_control->head_bitfield_address()
                   : ITaskForAppCommonImplement::shared_empty_bitfield();
}

int32_t CVmEntitySubTask::set_head_bitfield(const CVpBitField& bitfield) {
  if (!m_control) return -1;
  m_control->set_head_bitfield(bitfield);
  return 0;
}

int32_t CVmEntitySubTask::mark_head_piece(uint32_t piece, bool set) {
  return m_control ? m_control->mark_head_piece(piece, set) : -1;
}

uint32_t CVmEntitySubTask::count_stored_pieces(uint32_t a, uint32_t b) {
  return m_control ? m_control->count_range(a, b) : 0;
}

CVpBitField CVmEntitySubTask::copy_bitfield() {
  return m_control ? m_control->bitfield() : CVpBitField();
}

CVpBitField CVmEntitySubTask::copy_head_bitfield() {
  return m_control ? m_control->head_bitfield() : CVpBitField();
}

bool CVmEntitySubTask::get_stored_mp4_heads(std::vector<MP4HeadInfo>& heads, bool& is_mp4) {
  if (m_control)
    heads = m_control->get_mp4_heads();
  is_mp4 = file_system_first_file_is_mp4(m_hash);
  return is_mp4;
}

void CVmEntitySubTask::set_mp4_heads(std::vector<MP4HeadInfo>& heads) {
  if (m_control) {
    // Checked here as well as in the file store: a task whose control data
    // is still in memory keeps its first list the same way.
    const std::vector<MP4HeadInfo> held = m_control->get_mp4_heads();
    if (held.empty() || (held.size() == 1 && heads.size() == 1)) m_control->set_mp4_heads(heads);
    heads = m_control->get_mp4_heads();
  }
  file_system_set_mp4_heads(m_hash, heads);
}

int32_t CVmEntitySubTask::read_seed_file(std::vector<char>& buffer, int32_t type) {
  std::wstring path;
  int32_t small_type = kSmallFileMedia;
  if (type == kSeedMetafile) {
    path = file_system_get_task_torrent(m_hash);
    small_type = kSmallFileTorrent;
  } else if (type == kSeedJson) {
    path = file_system_get_task_json(m_hash) + L"_backup";
    small_type = kSmallFileJson;
  }
  int64_t size = file_system_get_file_size(path);
  if (size == -1 || size > INT32_MAX)
    return -1;
  buffer.resize(static_cast<size_t>(size));
  return file_system_read_data(m_hash, buffer.data(), 0, static_cast<int32_t>(size), small_type);
}

int32_t CVmEntitySubTask::get_seed_file_info(int32_t type, int64_t& size, char* checksum) {
  std::wstring path;
  if (type == kSeedMetafile) {
    path = file_system_get_task_torrent(m_hash);
  } else if (type == kSeedJson) {
    std::wstring json = file_system_get_task_json(m_hash);
    if (json.empty())
      return -1;
    path = json + L"_backup";
  } else {
    dump14("file type err");
  }
  if (path.empty()) {
    dump14("get torrent file path fail|");
    return -1;
  }
  VM::UniqueFile file = fopen_wide(path, "r+b");
  if (!file) {
    dump14("CreateFile err|le=" + std::to_string(errno) + "|");
    return -1;
  }
  int64_t length = file_size(path);
  if (length <= 0) {
    dump14("GetFileSize err|le=" + std::to_string(errno) + "|");
    return -1;
  }
  if (type == kSeedJson) {
    if (!checksum) {
      dump14("json sha buffer NULL|");
      return -1;
    }
    if (length < 40 || std::fseek(file.get(), static_cast<long>(length - 40), SEEK_SET) != 0 ||
        std::fread(checksum, 1, 40, file.get()) != 40)
      return -1;
  } else {
    dump14("get vmp info");
  }
  size = length;
  return 0;
}

int32_t CVmEntitySubTask::read_seed_file_range(int32_t type, char* buffer, uint32_t piece, uint64_t offset,
                                               int32_t length) {
  if (!buffer)
    return -1;
  int32_t small_type;
  if (type == kSeedMetafile) {
    small_type = kSmallFileTorrent;
  } else if (type == kSeedJson) {
    small_type = kSmallFileJson;
  } else {
    dump14("file type err");
    return -2;
  }
  return file_system_read_for_seed(m_hash, buffer, piece, offset, length, small_type, 0);
}
