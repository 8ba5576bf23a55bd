/*
 * Runs one stored download task by joining three parts: a grid that exchanges pieces with peers,
 * file storage that is addressed by the info hash, and a sub-task that holds control data and
 * statistics. Application calls come in through start(), stop(), on_remove() and the player calls,
 * while the grid calls back to read, write and report pieces. Control data and a hash are set up
 * before start(), which makes the grid on its first run, checks the files and then records the new
 * state. Afterwards timer_step() keeps progress current, has dropped pieces fetched again and
 * sends the periodic report. Until the first start there is no grid, so methods that use it test
 * get_peers() for null.
 */
#include "kernel/Task/CVmEntityTask.h"

#include <algorithm>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Task/VmStoredPieceCheck.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/CVmTaskFactory.h"
#include "kernel/Task/VmTaskForwards.h"
#include "kernel/Task/VmTaskPieces.h"
#include "kernel/common/VmFile.h"
#include "foundation/VmFormat.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/IVpPersist.h"
#include "kernel/fcb/VmFileSystem.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
// timer_step() compares with a strict "greater than", so a reading of exactly 600 still waits for
// a later tick.
constexpr uint32_t kFluxSeconds = 600;
} // namespace

// The sub-task made here has only a default hash. It exists so that m_entity is never null,
// because the methods of this class use it without a test; set_pairid() puts the named one in its
// place.
CVmEntityTask::CVmEntityTask() : m_entity(std::make_unique<CVmEntitySubTask>(VM::peer())) {}

CVmEntityTask::~CVmEntityTask() {
  // The grid calls back into the task: it goes first.
  std::lock_guard lock(m_grid_mutex);
  m_grid.reset();
}

void CVmEntityTask::register_with_factory() {
  CVmTaskFactory::instance().set_entity_task_maker([] { return std::make_shared<CVmEntityTask>(); });
}

// All three checks come before the first move, so a refused record still owns everything it
// brought and the task is unchanged.
int32_t CVmEntityTask::set_collaborators(message::task_collaborators& r) {
  if (!r.control_data)
    return 101;
  if (!r.play_choke_report)
    return 105;
  if (!r.play_management)
    return 107;
  // Storage and control data go by the hash, so a store that arrives before the task has one is
  // parked, and set_pairid() hands it on.
  if (m_pair.hash.is_zero())
    m_pending_store = std::move(r.control_data);
  else
    m_entity->set_persist(std::move(r.control_data));
  // An on-demand task reports its stalls with the on-demand kind.
  if (dynamic_cast<CVmVODPlayChokeReport*>(r.play_choke_report.get()))
    m_choke = std::move(r.play_choke_report);
  else
    m_choke = std::make_unique<CVmVODPlayChokeReport>();
  // If the report was of another kind, the record still owns it and it is freed here; if it was
  // moved into m_choke, this does nothing.
  r.play_choke_report.reset();
  m_play = std::move(r.play_management);
  m_choke->set_owner(this);
  // The play management gets plain pointers; the task keeps ownership of the stall report, whose
  // owner is set first.
  m_play->attach(this, m_choke.get());
  return 0;
}

// The sub-task takes its hash only at construction, so naming the task means building a new one.
// That happens only while the present one has no control data; otherwise it stays. References
// taken earlier through entity() or get_statistic_info() do not survive the replacement.
void CVmEntityTask::set_pairid(const VM::peer& hash, const VM::peer& second) {
  if (hash != m_pair.hash && !m_entity->control()) {
    m_entity = std::make_unique<CVmEntitySubTask>(hash);
    if (m_pending_store)
      m_entity->set_persist(std::move(m_pending_store));
  }
  m_pair.hash = hash;
  m_pair.second = second;
}

// The lock covers just the reading of the pointer. The result stays usable after it is released
// because start() sets m_grid only when it is null and nothing but the destructor resets it.
IPeers* CVmEntityTask::get_peers() {
  std::lock_guard lock(m_grid_mutex);
  return m_grid.get();
}

int32_t CVmEntityTask::get_state() {
  int32_t state = m_entity->get_state();
  if (dump_enabled(8))
    dump_write(8, VM::format("CVmEntityTask::get_state|%1%|%2%|%3%|", get_name(), m_pair.hash.to_hex(), state));
  return state;
}

int32_t CVmEntityTask::set_state(int32_t state) {
  if (dump_enabled(8))
    dump_write(8, VM::format("CVmEntityTask::set_state|%1%|%2%|%3%|", get_name(), m_pair.hash.to_hex(), state));
  m_entity->set_state(state);
  return 0;
}

int32_t CVmEntityTask::get_privilege() {
  int32_t priority = control() ? control()->get_privilege() : 0;
  int32_t index = get_index();
  // The priority picks a band of 1000 and the index orders tasks inside it: priority 2 with index
  // 4 gives 2005, and with index -1 gives 2000. Adding 1 keeps index 0 apart from "no index".
  // Bands stay separate up to index 998.
  return index == -1 ? priority * 1000 : priority * 1000 + index + 1;
}

std::wstring CVmEntityTask::get_name() { return file_system_get_task_name(m_pair.hash); }

bool CVmEntityTask::has_cycle_cache() { return file_system_has_cycle_cache(m_pair.hash); }

CVpBitField* CVmEntityTask::get_bitfield() {
  // Without control data the caller gets a bitfield shared with others, so it must not be written
  // to.
  return control() ? control()->bitfield_address() : shared_empty_bitfield();
}

int32_t CVmEntityTask::start(int32_t state) {
  if (dump_enabled(8))
    dump_write(8, VM::format("EntityTask::start|name=%1%|hash=%2%|", get_name(), m_pair.hash.to_hex()));
  IPeers* grid = get_peers();
  if (!grid) {
    // The grid is built before the mutex is taken, so create_peers() may call get_peers() without
    // locking itself out. The lock then covers only the publishing.
    auto made = create_peers();
    std::lock_guard lock(m_grid_mutex);
    m_grid = std::move(made);
    grid = m_grid.get();
  }
  m_boot_cost = CVmTaskContainer::instance().take_boot_cost(m_pair.hash);
  if (file_system_first_file_has_extension(m_pair.hash, 1)) {
    uint32_t last = 0, count = 0;
    get_tail_range(0, last, count);
    grid->set_tail_range(last, count);
  }
  // get_state() still gives the old state here, as the new one is stored further down. A task that
  // is already at 1281 therefore skips the stored-piece check but still has its files checked.
  if (state == 1281) {
    // Files changed while the task stood still are checked before any of
    // their pieces is served.
    if (get_state() != 1281)
      check_stored_pieces_of(*this, StoredPieceCheck::kIfChanged, "");
    m_entity->check_files();
  }
  // Tested for every requested state, since an outcome may also be left from an earlier
  // check_files() call.
  if (m_entity->check_outcome() != CVmEntitySubTask::kCheckNone) {
    grid->halt();
    m_entity->publish_check(); // rewrites the control data, creates the files again
  }
  // A grid that is already at 1281 and not limited to uploading is left alone.
  if (state == 1281 && (grid->is_upload_only() || grid->get_pool_state() != 1281))
    grid->resume(true);
  grid->reset_global_rate();
  // Stored after the checks, so the requested state replaces whatever state they left behind.
  set_state(state);
  // Starting at 1282 or 1283 still creates the grid, but leaves it paused.
  if (state == 1282 || state == 1283) grid->pause();
  return 0;
}

void CVmEntityTask::send_reports() {
  send_task_detail_report(m_pair.hash, get_name(), m_entity->statistics());
  send_task_flux_report(m_pair.hash, get_name(), m_entity->statistics(), get_peers(), flux_line_values{});
}

int32_t CVmEntityTask::stop() {
  if (dump_enabled(8))
    dump_write(8, VM::format("EntityTask::stop|name=%1%|hash=%2%|", get_name(), m_pair.hash.to_hex()));
  // Sent first because m_entity->stop() resets the statistics these reports are built from. A
  // finished task sends them too.
  send_reports();
  set_play_status(0);
  // Only a progress of exactly 1000 counts as finished; 999 goes through the full stop below.
  if (get_download_progress() == 1000)
    return 0; // a finished task keeps its state and its grid
  if (IPeers* grid = get_peers()) {
    grid->halt();
    grid->reset_global_rate();
  }
  // The grid writes through write_piece() into these files, so it is halted before they are
  // closed.
  file_system_close_file(m_pair.hash);
  m_entity->stop(); // state 1282, statistics reset
  set_last_error(0);
  return 0;
}

int32_t CVmEntityTask::on_remove(bool delete_data) {
  if (IPeers* grid = get_peers()) {
    grid->halt();
    grid->leave_trackers();
  }
  // The path is found through the hash, so it is asked for before storage is told to delete the
  // task. This file goes whatever delete_data says; the flag is only passed on to storage.
  std::wstring torrent = file_system_get_task_torrent(m_pair.hash);
  if (!torrent.empty())
    file_remove(torrent);
  if (control())
    control()->remove();
  // Comes after remove(), as detaching ends the writing of control data. The object itself stays
  // allocated.
  release_control_data();
  file_system_close_file(m_pair.hash);
  file_system_delete_file(m_pair.hash, delete_data);
  return 0;
}

void CVmEntityTask::set_privilege(int32_t priority) {
  // With no control data the value is dropped, and get_privilege() goes on counting the priority
  // as 0.
  if (control())
    control()->set_privilege(priority);
}

int32_t CVmEntityTask::get_task_info(task::task_info& info) {
  // Runs first, so the fields set below win over anything it filled in.
  m_entity->fill_info(info);
  info.hash = m_pair.hash;
  info.file_size = file_system_get_task_len(m_pair.hash);
  info.file_name = get_name();
  info.error_code = get_last_error();
  int32_t connected = 0, candidates = 0;
  if (IPeers* grid = get_peers())
    grid->get_pool_counts(connected, candidates);
  info.link_users = static_cast<uint32_t>(connected);
  info.temp_peers = static_cast<uint32_t>(candidates);
  info.media_file_status = m_entity->check_outcome();
  return 0;
}

int32_t CVmEntityTask::get_subfile_infos(task::task_info& info) {
  m_entity->fill_detail(info);
  info.hash = m_pair.hash;
  info.piece_size = file_system_get_piece_len(m_pair.hash);
  info.piece_count = file_system_get_piece_count(m_pair.hash);
  info.file_name = get_name();
  info.file_size = file_system_get_task_len(m_pair.hash);
  info.vmp_save_path = file_system_get_task_torrent(m_pair.hash);
  info.file_save_path = get_task_dir();
  list_sub_files(info.subfiles);
  info.value64 = m_play ? m_play->get_read_piece() : 0;
  info.url = get_task_url();
  // This is the bare priority, not the banded number that get_privilege() returns.
  info.privilege = static_cast<uint32_t>(control() ? control()->get_privilege() : 0);
  info.error_code = get_last_error();
  info.media_file_status = m_entity->check_outcome();
  return 0;
}

int32_t CVmEntityTask::list_sub_files(std::vector<CSubFileInfo>& files) {
  files.clear();
  file_system_get_subfile_info(m_pair.hash, &files);
  return 0;
}

std::wstring CVmEntityTask::get_task_dir() { return file_system_get_task_dir(m_pair.hash); }

CVpBitField CVmEntityTask::get_piece_bitfield(uint64_t offset) {
  return file_system_get_file_bitfield(m_pair.hash, offset);
}

std::wstring CVmEntityTask::get_json_path() { return file_system_get_task_json(m_pair.hash); }
std::wstring CVmEntityTask::get_save_path() { return task::forward_save_path(control()); }

void CVmEntityTask::set_play_pos(uint16_t file_index, uint32_t offset) {
  task::forward_set_play_pos(control(), file_index, offset);
}

void CVmEntityTask::get_play_pos(uint16_t& file_index, uint32_t& offset) {
  task::forward_get_play_pos(control(), file_index, offset);
}

std::wstring CVmEntityTask::get_task_url() { return task::forward_task_url(control()); }

void CVmEntityTask::clear_play() {
  if (m_play)
    m_play->clear_play();
}

void CVmEntityTask::set_play_state(int32_t command) {
  task::forward_set_play_state(m_play.get(), command);
  if (dump_enabled(12))
    dump_write(12,
               VM::format("[reporter]task_play_or_stop, infohash:%1%, command:%2%|", m_pair.hash.to_hex(), command));
}

// Also called by stop() with 0, before its test for a finished task, so a finished task's grid
// learns that playing has ended.
void CVmEntityTask::set_play_status(int32_t status) {
  if (m_play)
    m_play->set_play_status(status);
  if (IPeers* grid = get_peers()) {
    grid->set_play_status(status);
    grid->reset_global_rate();
  }
}

bool CVmEntityTask::query_grid_state() {
  IPeers* grid = get_peers();
  return grid && grid->has_peer_info();
}

// The unnamed argument is ignored. The grid pointer may be null here if the task was never
// started.
int32_t CVmEntityTask::read_buffer(const std::wstring& file_name, uint64_t offset, int32_t length, int32_t,
                                   char* buffer) {
  return task::read_for_player({*this, get_peers(), m_choke.get(), m_play.get(), {}}, file_name, offset, length,
                               buffer);
}

int64_t CVmEntityTask::get_file_len(const std::wstring& file_name) {
  return static_cast<int64_t>(file_system_get_file_len(m_pair.hash, file_name));
}

int32_t CVmEntityTask::set_position(const std::wstring&, uint64_t offset) {
  if (IPeers* grid = get_peers())
    grid->set_position(static_cast<uint32_t>(offset >> kPieceShift), offset);
  return 0;
}

// A range given before the first start is lost, because nothing stores it. start() works out a
// tail range itself, but no head range.
void CVmEntityTask::set_head_key_data(uint32_t first, uint32_t count) {
  if (IPeers* grid = get_peers())
    grid->set_head_range(first, count);
}

void CVmEntityTask::set_tail_key_data(uint32_t last, uint32_t count) {
  if (IPeers* grid = get_peers())
    grid->set_tail_range(last, count);
}

int32_t CVmEntityTask::on_rebuild_done() {
  m_entity->mark_complete();
  return 0;
}

void CVmEntityTask::get_downloaded_subpieces_by_offset(const std::wstring& file_name, uint64_t offset,
                                                       int32_t length, int32_t& total, int32_t& downloaded) {
  // Storage takes the downloaded count before the total, the reverse of this method's own order.
  // The call is more than a query: it also stamps the play start and notes the request in the
  // stall report.
  file_system_query_subpiece_download(m_pair.hash, file_name, offset, length, downloaded, total);
  if (m_play) m_play->stamp_play_start();
  if (m_choke) m_choke->note_data_query();
}

void CVmEntityTask::set_play_rate(int32_t rate) {
  if (m_play)
    m_play->set_play_rate(rate);
  if (IPeers* grid = get_peers())
    grid->set_play_rate(rate);
}

int32_t CVmEntityTask::on_erase_piece(uint32_t piece) {
  m_entity->on_erase_piece(piece);
  return 0;
}

CVpBitField* CVmEntityTask::get_head_bitfield() { return m_entity->head_bitfield_address(); }
int32_t CVmEntityTask::set_head_bitfield(const CVpBitField& bitfield) {
  return m_entity->set_head_bitfield(bitfield);
}
int32_t CVmEntityTask::mark_head_piece(uint32_t piece, bool set) {
  return m_entity->mark_head_piece(piece, set);
}
uint32_t CVmEntityTask::count_stored_pieces(uint32_t a, uint32_t b) {
  return m_entity->count_stored_pieces(a, b);
}
CVpBitField CVmEntityTask::copy_bitfield() { return m_entity->copy_bitfield(); }
CVpBitField CVmEntityTask::copy_head_bitfield() { return m_entity->copy_head_bitfield(); }

// Needs only the hash and no grid, which lets start() and get_key_data_range() share it.
int32_t CVmEntityTask::get_tail_range(uint32_t piece, uint32_t& last, uint32_t& count) {
  return tail_range_of_task(m_pair.hash, piece, last, count);
}

void CVmEntityTask::set_control_data(std::unique_ptr<IVpPersist> store) {
  if (m_pair.hash.is_zero()) {
    m_pending_store = std::move(store);
    return;
  }
  m_entity->set_persist(std::move(store));
  // A new store brings its own piece record, so progress is worked out again at once.
  m_entity->update_progress();
}

int32_t CVmEntityTask::get_peer_infos(std::list<CVpPeerInfo>& list) {
  return task::forward_peer_infos(get_peers(), list);
}

void CVmEntityTask::get_speed_info(task_speed_info& info) {
  // Clears what the caller passed in, so fields that nothing fills keep their defaults.
  info = task_speed_info();
  info.play_status = static_cast<uint8_t>(get_play_status());
  info.remaining = file_system_get_remaining_bytes(m_pair.hash);
  info.progress = static_cast<uint16_t>(get_download_progress());
  m_entity->fill_speed_info(info);
}

int32_t CVmEntityTask::get_peer_counts(uint32_t& boot_cost, int32_t& a, int32_t& b, int32_t& c) {
  IPeers* grid = get_peers();
  // On -1 the four outputs are left untouched.
  if (!grid)
    return -1;
  boot_cost = m_boot_cost;
  grid->get_link_counts(a, b, c);
  return 0;
}

void CVmEntityTask::timer_step() {
  m_entity->update_progress();
  m_entity->refetch_dropped_pieces(*this, get_peers());
  if (m_report_timer.elapsed() > kFluxSeconds) {
    m_report_timer.restart();
    send_task_flux_report(m_pair.hash, get_name(), m_entity->statistics(), get_peers(), flux_line_values{});
    // Cleared after sending, so the next report starts from fresh counts. The reports sent by
    // stop() do not clear them or restart this timer.
    m_entity->statistics().clear_counts();
  }
}

int32_t CVmEntityTask::get_piece_size(uint32_t piece) { return file_system_get_piece_size(m_pair.hash, piece); }

int32_t CVmEntityTask::read_piece(char* buffer, uint32_t piece, uint32_t offset, int32_t length, int32_t kind,
                                  uint32_t extra) {
  // Translates the peer's kind into storage's file type: 1 stays 1, 2 becomes 3, 3 becomes 4, and
  // any other value, such as 7, becomes 0.
  int32_t file_type = kind == 1 ? 1 : kind == 2 ? 3 : kind == 3 ? 4 : 0;
  return file_system_read_for_seed(m_pair.hash, buffer, piece, offset, length, file_type, extra);
}

// Only stores the bytes; the sub-task hears about the piece separately, through on_downloaded().
int32_t CVmEntityTask::write_piece(const char* buffer, uint32_t piece, uint32_t offset, int32_t length) {
  return file_system_write_file(m_pair.hash, buffer, piece, offset, length);
}

int32_t CVmEntityTask::on_downloaded(uint32_t piece, bool ok) {
  // A piece the grid reports as failed (`ok` false) is one the task held
  // whose stored bytes no longer check out: setting its bit would keep it
  // held for good, so it would never be fetched again and a player reading
  // through it would wait forever or get the damaged bytes. It is dropped.
  m_entity->on_downloaded(piece, ok);
  return 0;
}

int32_t CVmEntityTask::get_urgent_piece(std::set<uint32_t>& pieces) {
  std::vector<CSubFileInfo> files;
  file_system_get_subfile_info(m_pair.hash, &files);
  urgent_pieces_of_files(files, urgent_head_count(), pieces);
  return 0;
}

int32_t CVmEntityTask::add_upload_bytes(uint64_t bytes, int32_t kind) {
  m_entity->add_upload_bytes(bytes, kind);
  return 0;
}

int32_t CVmEntityTask::add_download_bytes(uint64_t bytes, int32_t kind) {
  m_entity->add_download_bytes(bytes, kind);
  return 0;
}

// Counts in the same statistics record that timer_step() and stop() report from.
int32_t CVmEntityTask::count_source(int32_t kind) {
  m_entity->statistics().count_source(kind);
  return 0;
}
