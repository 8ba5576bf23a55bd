/*
 * Runs one on-demand task by handing calls from the application and the network to its parts: the
 * entity, metafile and description sub-tasks, play management, the stall report and the download
 * grid. set_collaborators must supply the parts before start, which creates the grid on its first
 * call. Until the metafile is ready, sizes, file lists and piece ranges are worked out from the
 * task URL's parameters; afterwards piece storage answers, keyed by the hash. That switch is a
 * cached flag, refreshed on the timer and after calls that can change it. Many calls answer with a
 * neutral value when their part is absent.
 */
#include "kernel/Task/CVmVirtualTask.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <vector>

#include "foundation/VmFormat.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/VmPreloadTask.h"
#include "kernel/Task/VmStoredPieceCheck.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskForwards.h"
#include "kernel/Task/VmTaskPieces.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/VmKernelVersion.h"
#include "kernel/common/VmFile.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

// Only the hash is known here; set_pairid later replaces both halves of the pair. The object
// cannot be started yet, because start_seed_downloads uses m_vmp without a test and relies on
// set_collaborators having filled it.
CVmVirtualTask::CVmVirtualTask(const url_def::CVmVirtualTaskParam& param) : m_param(param) {
  m_pair.hash = param.hash;
}

CVmVirtualTask::~CVmVirtualTask() = default;

// Every check runs before the first move, so a refused record is left whole and the task keeps the
// parts it had. The codes follow the order of the tests: a record lacking both the entity and the
// metafile part gives 104, not 102.
int32_t CVmVirtualTask::set_collaborators(message::task_collaborators& r) {
  if (!r.entity_subtask)
    return 104;
  if (!r.control_data)
    return 101;
  if (!r.vmp_subtask)
    return 102;
  // The description part is required only when vt is 1. For other values m_json may stay null,
  // which is why its uses elsewhere are guarded.
  if (m_param.vt == 1 && !r.json_subtask)
    return 103;
  if (!r.play_choke_report)
    return 105;
  if (!r.play_management)
    return 107;
  m_vmp = std::move(r.vmp_subtask);
  m_json = std::move(r.json_subtask);
  m_entity = std::move(r.entity_subtask);
  m_choke = std::move(r.play_choke_report);
  m_play = std::move(r.play_management);
  // The stall report must already sit in m_choke at this point: play management receives its raw
  // pointer, while the task keeps the ownership.
  m_choke->set_owner(this);
  m_play->attach(this, m_choke.get());
  // Progress depends on the control data, so it is recomputed as soon as the new store is in
  // place; otherwise callers would read the old value until the next timer step.
  m_entity->set_persist(std::move(r.control_data));
  m_entity->update_progress();
  return 0;
}

int32_t CVmVirtualTask::make_persistent() { return m_entity ? m_entity->make_persistent() : -1; }

void CVmVirtualTask::set_control_data(std::unique_ptr<IVpPersist> store) {
  if (!m_entity)
    return;
  m_entity->set_persist(std::move(store));
  m_entity->update_progress();
}

void CVmVirtualTask::get_speed_info(task_speed_info& info) {
  // Cleared first, so that a reused record carries nothing over when the play status is 0 and the
  // read piece is not set, or when there is no entity part to fill the rest.
  info = task_speed_info();
  info.play_status = static_cast<uint8_t>(get_play_status());
  if (info.play_status != 0 && m_play)
    info.read_piece = static_cast<uint16_t>(m_play->get_read_piece() & 0xFF);
  info.remaining = static_cast<uint32_t>(file_system_get_remaining_bytes(m_pair.hash));
  info.progress = static_cast<uint16_t>(get_download_progress());
  if (m_entity)
    m_entity->fill_speed_info(info);
}

int32_t CVmVirtualTask::get_tail_range(uint32_t piece, uint32_t& last, uint32_t& tail_count) {
  return tail_range_of_task(m_pair.hash, piece, last, tail_count);
}

std::pair<uint32_t, int32_t> CVmVirtualTask::get_play_management_value() {
  return m_play ? m_play->get_read_pos_and_rate() : std::pair<uint32_t, int32_t>{0, 0};
}

int32_t CVmVirtualTask::get_peer_infos(std::list<CVpPeerInfo>& list) {
  return task::forward_peer_infos(get_peers(), list);
}

int32_t CVmVirtualTask::get_peer_counts(uint32_t& value, int32_t& a, int32_t& b, int32_t& c) {
  IPeers* grid = get_peers();
  if (!grid)
    return -1;
  value = 0;
  grid->get_link_counts(a, b, c);
  return 0;
}

void CVmVirtualTask::clear_play_choke() {
  if (m_choke)
    m_choke->clear_play_choke();
}
void CVmVirtualTask::clear_subplay_choke() {
  if (m_choke)
    m_choke->clear_subplay_choke();
}
void CVmVirtualTask::clear_drag_subplay_choke() {
  if (m_choke)
    m_choke->clear_drag_subplay_choke();
}
uint32_t CVmVirtualTask::get_subplay_choke_num() { return m_choke ? m_choke->get_subplay_choke_num() : 0; }
uint32_t CVmVirtualTask::get_subplay_choke_time() { return m_choke ? m_choke->get_subplay_choke_time() : 0; }
uint32_t CVmVirtualTask::get_play_choke_num() { return m_choke ? m_choke->get_play_choke_num() : 0; }
uint32_t CVmVirtualTask::get_play_choke_time() { return m_choke ? m_choke->get_play_choke_time() : 0; }
uint32_t CVmVirtualTask::get_drag_subplay_choke_num() { return m_choke ? m_choke->get_drag_subplay_choke_num() : 0; }
uint32_t CVmVirtualTask::get_drag_subplay_choke_time() {
  return m_choke ? m_choke->get_drag_subplay_choke_time() : 0;
}

int32_t CVmVirtualTask::read_seed_file(std::vector<char>& buffer, int32_t type) {
  return m_entity ? m_entity->read_seed_file(buffer, type) : -1;
}
int32_t CVmVirtualTask::get_seed_file_info(int32_t type, int64_t& size, char* checksum) {
  return m_entity ? m_entity->get_seed_file_info(type, size, checksum) : -1;
}
int32_t CVmVirtualTask::read_seed_file_range(int32_t type, char* buffer, uint32_t piece, uint64_t offset,
                                             int32_t length) {
  return m_entity ? m_entity->read_seed_file_range(type, buffer, piece, offset, length) : -1;
}
bool CVmVirtualTask::get_first_file_is_mp4(std::vector<MP4HeadInfo>& heads, bool& is_mp4) {
  // Set before the early return, so the caller has a defined answer even when the metafile is not
  // ready.
  is_mp4 = false;
  if (!m_entity || !metafile_ready()) return false;
  return m_entity->get_stored_mp4_heads(heads, is_mp4);
}

void CVmVirtualTask::fetch_mp4_heads(std::vector<MP4HeadInfo>& heads) {
  if (m_entity) m_entity->set_mp4_heads(heads);
}

void CVmVirtualTask::check_files() {
  if (m_entity)
    m_entity->check_files();
}

void CVmVirtualTask::set_json_path(const std::wstring& path) {
  if (m_json)
    m_json->set_stored_path(path);
}

// Null without an entity part, and the entity's own pointer is passed on unchecked. Callers in
// this class that dereference the result test it first.
CVmTaskControlData* CVmVirtualTask::control_data() { return m_entity ? m_entity->control() : nullptr; }

int32_t CVmVirtualTask::get_play_state() { return m_play ? m_play->get_play_state() : 0; }
int32_t CVmVirtualTask::get_state() { return m_entity ? m_entity->get_state() : 0; }
// The state is kept in the entity part alone. Without one the call still returns 0, and get_state
// goes on answering 0.
int32_t CVmVirtualTask::set_state(int32_t state) {
  if (m_entity)
    m_entity->set_state(state);
  return 0;
}

// Combines priority and index into one number, so that priority decides first and the index only
// within a priority. Priority 2 with index 4 gives 2005, and index 0 gives 2001; an index of -1
// adds nothing and gives 2000. The ranges of two priorities stay apart as long as the index is
// below 999.
int32_t CVmVirtualTask::get_privilege() {
  int32_t priority = control_data() ? control_data()->get_privilege() : 0;
  int32_t index = get_index();
  return index == -1 ? priority * 1000 : priority * 1000 + index + 1;
}

int32_t CVmVirtualTask::get_play_rate() { return m_play ? m_play->get_play_rate() : 0; }

std::wstring CVmVirtualTask::get_name() {
  // Storage names the task only when the URL brought no mn. With vt 1 the two parts are joined
  // before decoding, so fn "Show" and mn "01" give "Show-01".
  if (m_param.mn.empty())
    return file_system_get_task_name(m_pair.hash);
  if (m_param.vt == 1)
    return url_decode_name(m_param.fn + L"-" + m_param.mn);
  return url_decode_name(m_param.mn);
}

CVmTaskStatisticInfo* CVmVirtualTask::get_statistic_info() { return m_entity ? &m_entity->statistics() : nullptr; }
uint32_t CVmVirtualTask::get_download_progress() { return m_entity ? m_entity->progress() : 0; }
int32_t CVmVirtualTask::get_play_status() { return m_play ? m_play->get_play_status() : 0; }
bool CVmVirtualTask::has_cycle_cache() { return file_system_has_cycle_cache(m_pair.hash); }

// Without control data the shared empty field stands in, so the caller does not get the null of
// control_data().
CVpBitField* CVmVirtualTask::get_bitfield() {
  return control_data() ? control_data()->bitfield_address() : shared_empty_bitfield();
}

// The URL's figure serves only until the metafile is ready, so the length reported for a task can
// change at that moment.
uint64_t CVmVirtualTask::total_length() {
  return metafile_ready() ? file_system_get_task_len(m_pair.hash) : static_cast<uint64_t>(m_param.total_size);
}

// The order matters: the grid must exist before anything below uses it, and the new state is
// stored only after the block for 1281 has looked at the old one. Only state 1281 checks the
// files, fetches the seed files and resumes the grid; 1282 and 1283 ask the trackers at once
// instead.
int32_t CVmVirtualTask::start(int32_t state) {
  if (dump_enabled(8))
    dump_write(8, "[UI_OP]start_task|hash=" + m_pair.hash.to_hex() + "|name=" + wstring_to_string(get_name()) +
                      "|status=" + std::to_string(state) + "|");
  if (log_enabled(417))
    log_write(417, "start_virtual_task|" + m_pair.hash.to_hex() + "|" + wstring_to_string(get_name()));
  if (!get_peers()) {
    auto grid = create_peers();
    // The grid is built before the lock is taken, so a thread in get_peers waits only for the
    // pointer to be swapped in. Later starts find the grid and reuse it with its settings.
    std::lock_guard lock(m_grid_mutex);
    m_grid = std::move(grid);
  }
  // Piece 0 lies in the first file, so this tells the grid which piece ends that file and how many
  // pieces before it to fetch early.
  if (file_system_first_file_has_extension(m_pair.hash, 1)) {
    uint32_t last = 0, count = 0;
    get_tail_range(0, last, count);
    m_grid->set_tail_range(last, count);
  }
  if (state == 1281) {
    if (!has_cycle_cache() && m_entity) {
      // Files changed while the task stood still are checked before any of
      // their pieces is served.
      if (get_state() != 1281)
        check_stored_pieces_of(*this, StoredPieceCheck::kIfChanged, "");
      m_entity->check_files();
      m_entity->publish_check();
    }
    start_seed_downloads();
    // A grid that is already in 1281 and not limited to uploading is left alone; a repeated start
    // does not resume it again.
    if (m_grid->is_upload_only() || m_grid->get_pool_state() != 1281)
      m_grid->resume(true);
  }
  m_grid->reset_global_rate();
  set_state(state);
  if (state == 1282 || state == 1283)
    m_grid->scrape_now();
  if (control_data() && control_data()->set_count() == 0 && m_play) {
    // The download that fills it is measured from here.
    m_play->mark_empty_start();
    global_info().reset_download_peak();
  }
  return 0;
}

// Source 0 of the grid is the metafile and source 1 the description. For each, true tells the grid
// that nothing needs fetching, and false that the file is wanted; its web addresses are added
// before the grid is told so and the sub-task is restarted.
void CVmVirtualTask::start_seed_downloads() {
  const std::string hex = m_pair.hash.to_hex();
  if (metafile_ready()) {
    m_grid->set_source_state(0, true);
    if (dump_enabled(8))
      dump_write(8, "don't need dld vmp|");
    if (log_enabled(418))
      log_write(418, "vmp|0|" + hex);
  } else {
    m_vmp_url = m_param.torrent;
    // The literal "null.vmp" marks a task without a web address for its metafile. The grid then
    // gets neither the address nor a backup, yet the source is still marked as wanted and the
    // sub-task is restarted.
    if (m_vmp_url != L"null.vmp") {
      m_grid->add_web_addr(0, m_vmp_url, 1);
      m_grid->add_web_addr(0, make_seed_backup_url(m_vmp_url), 0);
    }
    m_grid->set_source_state(0, false);
    m_vmp->restart(m_vmp_url);
    // The restart may change whether the metafile counts as ready, so the cached flag is brought
    // in line before other code reads it.
    refresh_metafile_ready();
    if (dump_enabled(8))
      dump_write(8, "start dld vmp|url=" + wstring_to_string(m_vmp_url) + "|");
    if (log_enabled(418))
      log_write(418, "vmp|1|" + hex);
  }
  // A stored description that is current (the father holds it, at least at
  // the version the task URL asks for) is not fetched again on every start.
  if (m_param.vt != 1 || !m_json || m_json->is_current()) {
    // This branch also takes the task without a description part, so m_json is known to be
    // non-null after the return below.
    m_grid->set_source_state(1, true);
    if (dump_enabled(8))
      dump_write(8, "don't need dld json|");
    if (log_enabled(418))
      log_write(418, "json|0|" + hex);
    return;
  }
  // The address is built from the URL parameters and the hash. Only when that succeeds are it and
  // its backup given to the grid; the restart below runs either way.
  if (make_json_url(m_param.m, m_pair.hash.to_hex_wide(), m_json_url) == 0) {
    m_grid->add_web_addr(1, m_json_url, 1);
    m_grid->add_web_addr(1, make_json_backup_url(m_json_url), 0);
  }
  m_grid->set_source_state(1, false);
  m_json->restart(m_json_url);
  if (dump_enabled(8))
    dump_write(8, "start dld json|url=" + wstring_to_string(m_json_url) + "|");
  if (log_enabled(418))
    log_write(418, "json|1|" + hex);
}

int32_t CVmVirtualTask::stop() {
  if (dump_enabled(8))
    dump_write(8, "[UI_OP]stop_task|hash=" + m_pair.hash.to_hex() + "|name=" + wstring_to_string(get_name()) + "|");
  if (log_enabled(417))
    log_write(417, "stop_virtual_task|" + m_pair.hash.to_hex() + "|" + wstring_to_string(get_name()));
  // Both reports go out while the entity part and the grid are still running, since they read the
  // statistics and the live peer counts.
  report_detail();
  report_flux();
  set_play_status(0);
  // Progress is in thousandths, so 1000 is a complete task. Such a task stays up after a stop,
  // with grid and files untouched, unless the network is mobile. An unfinished task, or one
  // without an entity part (progress 0), is shut down: the grid halts first, then the files are
  // closed and the entity part stops.
  if (get_download_progress() != 1000 || global_info().net_type() == kNetMobile) {
    if (m_grid) {
      m_grid->halt();
      m_grid->reset_global_rate();
    }
    file_system_close_file(m_pair.hash);
    if (m_entity)
      m_entity->stop();
    set_last_error(0);
  }
  return 0;
}

int32_t CVmVirtualTask::on_remove(bool delete_data) {
  // The grid halts before any file goes away, so that it does not go on working on files that are
  // being deleted.
  if (m_grid) {
    m_grid->halt();
    m_grid->leave_trackers();
  }
  // Asked once and kept, because the answer is needed again after the file has been closed. The
  // two kinds differ in order: an ordinary task is deleted before the close, a cycle cache after
  // it.
  bool cycle = has_cycle_cache();
  if (!cycle) {
    // The path has to be fetched while storage still knows the task. This file is removed whatever
    // delete_data says; the flag is passed only to the deletion of the task's data.
    std::wstring torrent = file_system_get_task_torrent(m_pair.hash);
    if (!torrent.empty())
      file_remove(torrent);
    if (control_data())
      control_data()->remove();
    file_system_delete_file(m_pair.hash, delete_data);
  }
  release_control_data();
  file_system_close_file(m_pair.hash);
  // A cycle cache ignores delete_data and always passes false.
  if (cycle)
    file_system_delete_file(m_pair.hash, false);
  return 0;
}

void CVmVirtualTask::set_privilege(int32_t priority) {
  if (dump_enabled(8))
    dump_write(8, "set_privilege|name=" + wstring_to_string(get_name()) + "|pri=" + std::to_string(priority) + "|");
  if (control_data())
    control_data()->set_privilege(priority);
}

int32_t CVmVirtualTask::get_task_info(task::task_info& info) {
  // The entity part fills the record first, so for a field that both write, the value set below
  // wins.
  if (m_entity)
    m_entity->fill_info(info);
  info.hash = m_pair.hash;
  info.file_name = get_name();
  info.file_size = total_length();
  info.error_code = get_last_error();
  if (m_grid) {
    int32_t connected = 0, candidates = 0;
    m_grid->get_pool_counts(connected, candidates);
    info.link_users = static_cast<uint32_t>(connected);
    info.temp_peers = static_cast<uint32_t>(candidates);
  }
  return 0;
}

int32_t CVmVirtualTask::get_subfile_infos(task::task_info& info) {
  if (m_entity)
    m_entity->fill_detail(info);
  info.hash = m_pair.hash;
  info.file_name = get_name();
  info.file_size = total_length();
  if (m_play)
    info.value64 = m_play->get_read_piece();
  info.error_code = get_last_error();
  info.further = file_system_first_file_suffix_empty(m_pair.hash) ? 1 : 0;
  list_sub_files(info.subfiles);
  if (m_grid)
    info.temp_peers = static_cast<uint32_t>(m_grid->get_context_count());
  return 0;
}

// Storage gives the real list once the metafile is ready, except for a cycle cache. Otherwise one
// entry is made up for each length in the URL, named mn plus a letter: "film" gives "filmA",
// "filmB" and so on.
int32_t CVmVirtualTask::list_sub_files(std::vector<CSubFileInfo>& files) {
  files.clear();
  if (metafile_ready() && !has_cycle_cache()) {
    file_system_get_subfile_info(m_pair.hash, &files);
    return 0;
  }
  // Before the metafile, the URL's parts stand in for the files.
  if (dump_enabled(11))
    dump_write(11, "[virtual task] fake subfile info for ui|");
  // Only the number of stored pieces is known here, not which file they belong to, so the total is
  // dealt out to the parts in order. It is multiplied in 64 bits because a large task would
  // overflow 32.
  uint64_t downloaded = control_data() ? uint64_t{control_data()->set_count()} * kPieceSize : 0;
  std::wstring base = url_decode_name(m_param.mn);
  wchar_t letter = L'A';
  for (uint64_t length : m_param.sizes) {
    CSubFileInfo f;
    f.name = base + letter;
    f.length = length;
    // With parts of 3 and 4 pieces and 5 pieces stored, the first part gets 1000 and leaves 2, and
    // the second gets 2 / 4, which is 500. Nothing is left for later parts, so they show 0.
    if (downloaded < length) {
      f.progress = length ? static_cast<int32_t>(static_cast<float>(downloaded) / static_cast<float>(length) * 1000) : 0;
      downloaded = 0;
    } else {
      // A part of length 0 also lands here and counts as complete, so the division above never
      // sees a zero length.
      f.progress = 1000;
      downloaded -= length;
    }
    if (dump_enabled(11))
      dump_write(11, VM::format("[virtual task] fake subfile info|name=%1%|size=%2%|progress=%3%|",
                                wstring_to_string(f.name), f.length, f.progress));
    files.push_back(f);
    // The letter stops at Z and does not run into the characters after it; parts beyond the 26th
    // all carry Z.
    if (letter < L'Z')
      ++letter;
  }
  return 0;
}

std::wstring CVmVirtualTask::get_task_dir() {
  std::wstring dir = file_system_get_task_dir(m_pair.hash);
  // Storage may have no directory for the task, in which case the one recorded in the control data
  // is used.
  if (dir.empty() && control_data())
    dir = control_data()->save_dir();
  return dir;
}

CVpBitField CVmVirtualTask::get_piece_bitfield(uint64_t offset) {
  if (metafile_ready())
    return file_system_get_file_bitfield(m_pair.hash, offset);
  // Adds up the parts until the one holding the offset is found; sum is then its end and length
  // its size, so sum - length is its start. If the parts end before the offset, the result is an
  // empty field.
  uint64_t sum = 0, length = 0;
  bool found = false;
  for (uint64_t part : m_param.sizes) {
    sum += part;
    length = part;
    if (sum >= offset) {
      found = true;
      break;
    }
  }
  if (!found)
    return CVpBitField();
  uint32_t first = static_cast<uint32_t>((sum - length) / kPieceSize);
  uint32_t end = static_cast<uint32_t>(sum / kPieceSize);
  // A part lying inside a single piece gives first equal to end. The test yields an empty field
  // then and keeps the unsigned subtraction from wrapping.
  CVpBitField bits(end > first ? end - first : 0);
  // A copy, so the loop reads one fixed state and not the live field. The result counts from the
  // start of the part: for a part covering pieces 3 to 6, stored piece 3 becomes bit 0 and piece 6
  // bit 3.
  CVpBitField stored = copy_bitfield();
  for (uint32_t i = first; i < end; ++i)
    if (stored.test(i))
      bits.Set(i - first);
  return bits;
}

void CVmVirtualTask::set_pairid(const VM::peer& hash, const VM::peer& second) {
  m_pair.hash = hash;
  m_pair.second = second;
}

std::wstring CVmVirtualTask::get_vmp_path() { return m_vmp ? m_vmp->stored_path() : std::wstring(); }
std::wstring CVmVirtualTask::get_json_path() { return m_json ? m_json->stored_path() : std::wstring(); }
std::wstring CVmVirtualTask::get_save_path() { return task::forward_save_path(control_data()); }
void CVmVirtualTask::set_play_pos(uint16_t file_index, uint32_t offset) {
  task::forward_set_play_pos(control_data(), file_index, offset);
}
void CVmVirtualTask::get_play_pos(uint16_t& file_index, uint32_t& offset) {
  task::forward_get_play_pos(control_data(), file_index, offset);
}
std::wstring CVmVirtualTask::get_task_url() { return task::forward_task_url(control_data()); }
void CVmVirtualTask::clear_play() {
  if (m_play)
    m_play->clear_play_state();
}
void CVmVirtualTask::set_play_state(int32_t command) {
  task::forward_set_play_state(m_play.get(), command);
}
// Play management and the grid each keep their own play status, so both must be told here. stop()
// uses this with 0 before it decides whether to halt the grid.
void CVmVirtualTask::set_play_status(int32_t status) {
  if (dump_enabled(8))
    dump_write(8, "[UI_OP]set_play_status|hash=" + m_pair.hash.to_hex() + "|name=" + wstring_to_string(get_name()) +
                      "|status=" + std::to_string(status) + "|");
  if (m_play)
    m_play->set_play_status(status);
  if (m_grid) {
    m_grid->set_play_status(status);
    m_grid->reset_global_rate();
  }
}
bool CVmVirtualTask::query_grid_state() { return m_grid && m_grid->has_peer_info(); }

// The shared player read does the work, given this task, its grid (null before the first start),
// the stall report and play management. The unnamed parameter is ignored.
int32_t CVmVirtualTask::read_buffer(const std::wstring& file_name, uint64_t offset, int32_t length, int32_t,
                                    char* buffer) {
  // The read's first piece is the task's read position, and a cycle cache
  // keeps the pieces from there on.
  auto move_read_piece = [this](uint32_t begin) {
    m_read_piece = begin;
    if (has_cycle_cache())
      file_system_set_cycle_cache_position(m_pair.hash, begin, 1);
  };
  return task::read_for_player({*this, get_peers(), m_choke.get(), m_play.get(), move_read_piece}, file_name, offset,
                               length, buffer);
}

// Only the grid acts on this; the file name is just logged, and the piece index comes from the
// offset alone.
int32_t CVmVirtualTask::set_position(const std::wstring& file_name, uint64_t offset) {
  uint32_t index = static_cast<uint32_t>(offset >> kPieceShift);
  if (m_grid)
    m_grid->set_position(index, offset);
  if (dump_enabled(8))
    dump_write(8, "[VirtualTask]:set_position|filename=" + wstring_to_string(file_name) +
                      "|offset=" + std::to_string(offset) + "|idx=" + std::to_string(index) + "|");
  return 0;
}

void CVmVirtualTask::get_downloaded_subpieces_by_offset(const std::wstring& file_name, uint64_t offset,
                                                        int32_t length, int32_t& total, int32_t& downloaded) {
  // Storage takes downloaded before total, the reverse of this method's own parameters; swapping
  // them would compile without a warning, as both are int32_t references.
  file_system_query_subpiece_download(m_pair.hash, file_name, offset, length, downloaded, total);
  // The query counts as a sign of playback: it stamps the play start and is noted by the stall
  // report.
  if (m_play)
    m_play->stamp_play_start();
  if (m_choke)
    m_choke->note_data_query();
}

void CVmVirtualTask::set_play_rate(int32_t rate) {
  if (m_play)
    m_play->set_play_rate(rate);
  if (m_grid)
    m_grid->set_play_rate(rate);
}

void CVmVirtualTask::set_vmp_path(const std::wstring& path) {
  if (m_vmp)
    m_vmp->set_stored_path(path);
  refresh_metafile_ready();
}

// The lock covers reading the pointer, not the use of the grid behind it. The result is null until
// the first start.
IPeers* CVmVirtualTask::get_peers() {
  std::lock_guard lock(m_grid_mutex);
  return m_grid.get();
}

void CVmVirtualTask::release_control_data() {
  if (m_entity)
    m_entity->release_control_data();
}

int32_t CVmVirtualTask::on_erase_piece(uint32_t piece) {
  if (dump_enabled(8)) dump_write(8, "[on_erase_piece]piece_idx = " + std::to_string(piece) + "|");
  if (m_entity) m_entity->on_erase_piece(piece);
  return 0;
}

int32_t CVmVirtualTask::on_rebuild_done() {
  if (m_entity)
    m_entity->mark_complete();
  return 0;
}

// The piece records are the entity sub-task's; a task without one (no
// metafile yet) answers as one without control data.
CVpBitField* CVmVirtualTask::get_head_bitfield() {
  return m_entity ? m_entity->head_bitfield_address() : shared_empty_bitfield();
}
int32_t CVmVirtualTask::set_head_bitfield(const CVpBitField& bitfield) {
  return m_entity ? m_entity->set_head_bitfield(bitfield) : -1;
}
int32_t CVmVirtualTask::mark_head_piece(uint32_t piece, bool set) {
  return m_entity ? m_entity->mark_head_piece(piece, set) : -1;
}
uint32_t CVmVirtualTask::count_stored_pieces(uint32_t a, uint32_t b) {
  return m_entity ? m_entity->count_stored_pieces(a, b) : 0;
}
CVpBitField CVmVirtualTask::copy_bitfield() {
  return m_entity ? m_entity->copy_bitfield() : CVpBitField();
}
CVpBitField CVmVirtualTask::copy_head_bitfield() {
  return m_entity ? m_entity->copy_head_bitfield() : CVpBitField();
}

// Progress is updated first, and the readiness flag only after the metafile and description parts
// have stepped, so the preload code below sees this step's state.
void CVmVirtualTask::timer_step() {
  if (m_entity) {
    m_entity->update_progress();
    m_entity->refetch_dropped_pieces(*this, m_grid.get());
  }
  if (m_vmp)
    m_vmp->on_step();
  if (m_json)
    m_json->on_step();
  refresh_metafile_ready();
  preload_task_info* preload = preload_task_info_instance();
  // preload_judge is asked until it agrees once. The flag then stays set, so the preload starts a
  // single time and is stepped from this same call onward.
  if (!m_have_preload && preload_judge(preload, *this)) {
    preload_start(preload, m_pair.hash.to_hex(), get_json_path(), get_task_dir());
    m_have_preload = true;
  }
  if (m_have_preload)
    preload_step(preload, *this);
  if (m_report_timer.elapsed() > 600) {
    // The counts are cleared after the report has read them, so the next periodic report starts
    // from zero. They are cleared even if the report found nothing to send.
    m_report_timer.restart();
    report_flux();
    if (m_entity)
      m_entity->statistics().clear_counts();
  }
}

namespace {
int32_t nat_type() { return CVmNatInterface::instance()->get_nat_info().get_nat_type(); }

std::string mac_hex() {
  // Held in a local so that data() and size() refer to the same object.
  const auto mac = global_info().mac_address();
  return bytes_to_hex(mac.data(), mac.size());
}

// Keeps the text strictly shorter than the limit: with 256, a text of 256 or more characters is
// cut to 255, and one of 255 passes unchanged. Fields at the end of a report are the first to be
// lost.
std::string cut(std::string text, size_t limit) {
  if (text.size() >= limit)
    text.resize(limit - 1);
  return text;
}
} // namespace

void CVmVirtualTask::report_flux() {
  if (!m_entity)
    return;
  // Without flux figures nothing is sent or logged. Otherwise the same figures go out as a short
  // record and as an HTTP report that adds the address, version and client fields.
  CVmTaskStatisticInfo::source_flux flux{};
  if (!m_entity->statistics().get_source_flux(flux))
    return;
  int32_t active = m_grid ? m_grid->get_active_peer_count() : 0;
  int32_t temp = m_grid ? m_grid->get_temp_peer_count() : 0;
  std::string ih = m_pair.hash.to_hex();
  task_report_record(cut(VM::format("dt=taskflux_source&ih=%1%&msf=%2%&hmsf=%3%&nrf=%4%&tdr=%5%&apn=%6%&an=%7%", ih,
                                    flux.ms, flux.hidden, flux.normal, flux.download_speed, active, temp),
                         256));
  task_http_report(cut(VM::format("/PC/taskflux_source?rprotocol=2*_*cip=%1%*_*mac=%2%*_*ver=%3%*_*pt=3*_*ih=%4%"
                                   "*_*msf=%5%*_*hmsf=%6%*_*nrf=%7%*_*tdr=%8%*_*an=%9%*_*pn=%10%*_*dev=%11%*_*uver=%12%",
                                   ip_to_string(nat_get_public_ip()), mac_hex(), kernel_full_version(), ih, flux.ms, flux.hidden,
                                   flux.normal, flux.download_speed, active, temp, get_client_type_name(),
                                   global_info().ui_version()),
                       1024));
  if (dump_enabled(12))
    dump_write(12, VM::format("[reporter]task flux statistic, infohash:%1%, ms flux:%2%, hidden ms flux:%3%, normal "
                              "flux:%4%, task download rate:%5%, act peer count:%6%, tmp peer count:%7%|",
                              ih, flux.ms, flux.hidden, flux.normal, flux.download_speed, active, temp));
  if (log_enabled(702))
    log_write(702, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%", ih, wstring_to_string(get_name()), flux.ms,
                              flux.hidden, flux.normal, flux.download_speed, active, temp));
}

// Follows the pattern of report_flux, but sends no HTTP report and needs no cut: the record holds
// just the hash and five numbers.
void CVmVirtualTask::report_detail() {
  if (!m_entity)
    return;
  CVmTaskStatisticInfo::detail_flux d{};
  if (!m_entity->statistics().get_detail_flux(d))
    return;
  std::string ih = m_pair.hash.to_hex();
  int32_t nt = nat_type();
  task_report_record(VM::format("dt=task_flush&ih=%1%&ud=%2%&uu=%3%&td=%4%&tu=%5%&nt=%6%", ih, d.udp_down_kb,
                                d.udp_up_kb, d.tcp_down_kb, d.tcp_up_kb, nt));
  if (dump_enabled(12))
    dump_write(12, VM::format("[reporter]task detail, infohash:%1%, udp download:%2%, udp upload:%3%, tcp download:%4%, "
                              "tcpupload:%5%, nat type:%6%|",
                              ih, d.udp_down_kb, d.udp_up_kb, d.tcp_down_kb, d.tcp_up_kb, nt));
  if (log_enabled(703))
    log_write(703, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", ih, wstring_to_string(get_name()), d.udp_down_kb,
                              d.udp_up_kb, d.tcp_down_kb, d.tcp_up_kb, nt));
}

int32_t CVmVirtualTask::get_piece_size(uint32_t piece) {
  if (metafile_ready()) {
    int32_t size = file_system_get_piece_size(m_pair.hash, piece);
    // Shared by all tasks, so an unusable size is reported once per process run, not once per task
    // or piece. The exchange is reached only for a size below 1, so normal calls do not use up the
    // single report.
    static std::atomic<bool> reported{false};
    if (size < 1 && !reported.exchange(true))
      task_report_record(cut(VM::format("dt=ms_con&ih=%1%&msip=%2%&msct=0&rst=%3%&msf=0&tf=0&ridx=2&sws=0&tr=%4%"
                                        "&apc=0&tpc=0",
                                        m_pair.hash.to_hex(), control_data() ? control_data()->bit_total() : 0u, size, piece),
                             256));
    return size;
  }
  // Before the metafile the size follows from the URL's total. For a total of two and a half
  // pieces, pieces 0 and 1 are full, piece 2 is half a piece and piece 3 starts past the end and
  // gives 0. The early return also keeps total - start from wrapping.
  uint64_t total = static_cast<uint64_t>(m_param.total_size);
  uint64_t start = uint64_t{piece} * kPieceSize;
  if (start >= total)
    return 0;
  return static_cast<int32_t>(std::min<uint64_t>(kPieceSize, total - start));
}

int32_t CVmVirtualTask::read_piece(char* buffer, uint32_t piece, uint32_t offset, int32_t length, int32_t kind,
                                   uint32_t extra) {
  // Maps the network's kind to storage's file type: 1 stays 1, 2 becomes 3, 3 becomes 4, and any
  // other value reads type 0.
  int32_t file_type = kind == 1 ? 1 : kind == 2 ? 3 : kind == 3 ? 4 : 0;
  return file_system_read_for_seed(m_pair.hash, buffer, piece, offset, length, file_type, extra);
}

int32_t CVmVirtualTask::write_piece(const char* buffer, uint32_t piece, uint32_t offset, int32_t length) {
  return file_system_write_file(m_pair.hash, buffer, piece, offset, length);
}

int32_t CVmVirtualTask::on_downloaded(uint32_t piece, bool ok) {
  if (dump_enabled(8))
    dump_write(8, "[on_dld]piece_idx = " + std::to_string(piece) + "|");
  if (m_entity)
    m_entity->on_downloaded(piece, ok);
  return 0;
}

int32_t CVmVirtualTask::get_urgent_piece(std::set<uint32_t>& pieces) {
  std::vector<CSubFileInfo> files;
  file_system_get_subfile_info(m_pair.hash, &files);
  urgent_pieces_of_files(files, urgent_head_count(), pieces);
  return static_cast<int32_t>(pieces.size());
}

int32_t CVmVirtualTask::on_vmp_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                                    const std::wstring& url, uint32_t server) {
  if (!m_vmp)
    return -1;
  int32_t r = m_vmp->on_file(path, data, length, wait_ms, url, server);
  // The file just delivered may complete the metafile. Refreshing here lets sizes and file lists
  // switch to storage without waiting for the next timer step.
  refresh_metafile_ready();
  return r;
}

int32_t CVmVirtualTask::on_json_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                                     const std::wstring& url, uint32_t server) {
  if (!m_json)
    return -1;
  return m_json->on_file(path, data, length, wait_ms, url, server);
}

// Without an entity part the answer is true, unlike the neighbouring calls, which fall back to 0
// or -1.
bool CVmVirtualTask::has_piece(uint32_t piece) { return !m_entity || m_entity->has_piece(piece); }
int32_t CVmVirtualTask::add_upload_bytes(uint64_t bytes, int32_t kind) {
  if (m_entity)
    m_entity->add_upload_bytes(bytes, kind);
  return 0;
}
int32_t CVmVirtualTask::add_download_bytes(uint64_t bytes, int32_t kind) {
  if (m_entity)
    m_entity->add_download_bytes(bytes, kind);
  return 0;
}
int32_t CVmVirtualTask::count_source(int32_t kind) {
  if (m_entity)
    m_entity->statistics().count_source(kind);
  return 0;
}

std::wstring CVmVirtualTask::get_seed_file_name() {
  std::wstring path = control_data() ? control_data()->path() : std::wstring();
  size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos)
    return path + L"vmp";
  // Only the text after the last dot is replaced, so "a.b.dat" becomes "a.b.vmp".
  return path.substr(0, dot + 1) + L"vmp";
}
