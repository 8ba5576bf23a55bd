#include "kernel/SingleThd/CVmNetGrid.h"

#include "kernel/SingleThd/CVmMgmtContext.h"

#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/CVmBitArray.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Peer/task_slide_info.h"
#include "kernel/SingleThd/CVmCompressHeadMgmt.h"
#include "kernel/SingleThd/CVmDownloadChunkMgmt.h"
#include "kernel/SingleThd/CVmLiveContext.h"
#include "kernel/SingleThd/CVmMgmtContext.h"
#include "kernel/SingleThd/CVmMgmtFacade.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "kernel/Task/CVmTaskStatisticInfo.h"
#include "kernel/Task/ITaskForApp.h"
#include "kernel/Task/ITaskForNet.h"
#include "kernel/Task/VmITaskForNetCommonImplement.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmTime.h"
#include "kernel/fcb/VmFileSystem.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kNetGridDumpScheduling = 7;
constexpr int kDumpFinish = 11;
constexpr uint32_t kProbeDispatch = 8;
constexpr uint32_t kProbeFacade = 38;
constexpr uint32_t kProbeTaskPass = 39;
constexpr uint32_t kProbeHttpPeers = 40;
constexpr int32_t kProbeThresholdMs = 200;
constexpr int32_t kPausedState = 1283;

} // namespace

CVmNetGrid::CVmNetGrid(ITaskForNet* task, CVpTasksMgmt* manager) : m_task(task), m_manager(manager) {
  m_start_time = now_ms();
  m_max_download_peers = static_cast<uint32_t>(config_get_int(config_item::kMaxDownloadPeerCount));
  m_pool = std::make_unique<CVmPeersPool>(*this, manager);
  m_live = get_task_type() == task::kLive;
  m_facade = std::make_unique<CVmMgmtFacade>(m_pool.get(), static_cast<IForTask*>(this), !m_live);
  // Live chunks keep one piece map per chunk.
  if (m_live) {
    m_piece_map = std::make_unique<CVmDownloadChunkMgmt>();
    if (auto* live = dynamic_cast<CVmLiveContext*>(&context())) live->set_live_task(&m_live_face);
  } else {
    m_piece_map = std::make_unique<CVmBitArray>();
  }
  m_heads = std::make_unique<CVmCompressHeadMgmt>(*this);
  set_download_rate(0);
  set_upload_rate(0);
  if (m_task != nullptr) m_task->get_urgent_piece(m_urgent_pieces);
  init_heads_info();
}

CVmNetGrid::~CVmNetGrid() {
  m_pool.reset();
  m_facade.reset();
  m_piece_map.reset();
  m_small_files = CVmSpecifiedFileMgmt();
  m_heads.reset();
}

void CVmNetGrid::install() {
  set_peers_factory([](ITaskForNet& task) -> std::unique_ptr<IPeers> { return std::make_unique<CVmNetGrid>(&task); });
}

void CVmNetGrid::uninstall() { set_peers_factory({}); }

IContext& CVmNetGrid::context() { return m_facade->context(); }

// --- task values ---

VM::peer CVmNetGrid::get_pairid() {
  if (m_task == nullptr) return VM::peer();
  const task_pair_id* id = m_task->get_pairid();
  return id != nullptr ? id->hash : VM::peer();
}

std::wstring CVmNetGrid::get_file_path() { return m_task != nullptr ? m_task->get_name() : std::wstring(); }

int32_t CVmNetGrid::get_task_type() { return m_task != nullptr ? (m_task->get_task_type() & 0xFF) : 0; }

uint32_t CVmNetGrid::get_download_progress() { return m_task != nullptr ? m_task->get_download_progress() : 0; }

int32_t CVmNetGrid::get_play_status() { return m_task != nullptr ? m_task->get_play_status() : 0; }

int32_t CVmNetGrid::get_privilege() { return m_task != nullptr ? m_task->get_privilege() : 0; }

int32_t CVmNetGrid::get_task_state() { return m_task != nullptr ? m_task->get_state() : 0; }

void CVmNetGrid::set_task_state(int32_t state) {
  if (m_task == nullptr) return;
  m_task->set_state(state);
  if (state == kPausedState) {
    if (CVmTaskStatisticInfo* stats = m_task->get_statistic_info()) stats->reset();
  }
}

uint32_t CVmNetGrid::get_download_speed() {
  CVmTaskStatisticInfo* stats = m_task != nullptr ? m_task->get_statistic_info() : nullptr;
  return stats != nullptr ? static_cast<uint32_t>(stats->get_download_speed()) : 0;
}

uint32_t CVmNetGrid::get_peak_download_speed() {
  CVmTaskStatisticInfo* stats = m_task != nullptr ? m_task->get_statistic_info() : nullptr;
  return stats != nullptr ? static_cast<uint32_t>(stats->get_peak_download_speed()) : 0;
}

uint32_t CVmNetGrid::get_upload_speed() {
  CVmTaskStatisticInfo* stats = m_task != nullptr ? m_task->get_statistic_info() : nullptr;
  return stats != nullptr ? static_cast<uint32_t>(stats->get_upload_speed()) : 0;
}

uint32_t CVmNetGrid::get_dynamic_max_download_peer_count() {
  return static_cast<uint32_t>(m_facade->dynamic_max_download_peer_count());
}

uint64_t CVmNetGrid::get_task_down_token() { return file_system_piece_cache_full() ? 0 : m_download_rate; }

uint32_t CVmNetGrid::get_slide_window_start() { return m_facade->window_start(); }

bool CVmNetGrid::playpos_approach_downloadpos(uint32_t distance) { return m_facade->is_buffer_short(distance); }

bool CVmNetGrid::is_immediate_dispatch() { return m_task != nullptr && m_task->is_immediate_dispatch(); }

uint32_t CVmNetGrid::get_piece_count() {
  CVpBitField* bits = m_task != nullptr ? m_task->get_bitfield() : nullptr;
  return bits != nullptr ? bits->bit_total() : 0;
}

uint32_t CVmNetGrid::first_missing_from(uint32_t index) {
  CVpBitField* bits = m_task != nullptr ? m_task->get_bitfield() : nullptr;
  return bits != nullptr ? bits->first_unset_from(index) : 0;
}

bool CVmNetGrid::if_limit_rate_in_buffering_stage() {
  return m_task != nullptr && m_task->if_limit_rate_in_buffering_stage();
}

bool CVmNetGrid::task_has_piece(uint32_t piece) { return m_task != nullptr && m_task->has_piece(piece); }

void CVmNetGrid::get_key_data_range(uint32_t piece, uint32_t& last, uint32_t& count) {
  last = count = 0;
  if (m_task != nullptr) m_task->get_key_data_range(piece, last, count);
}

bool CVmNetGrid::is_urgent_piece(uint32_t piece, bool check_window) {
  return m_urgent_pieces.count(piece) != 0 || (check_window && piece == m_facade->window_start());
}

const CVpBitField& CVmNetGrid::bitfield() {
  CVpBitField* bits = m_task != nullptr ? m_task->get_bitfield() : nullptr;
  return bits != nullptr ? *bits : m_no_bitfield;
}

void CVmNetGrid::slide_info(task_slide_info& out) { fill_live_position(out); }

// --- rates ---

void CVmNetGrid::set_download_rate(uint64_t rate) {
  m_saved_download_rate = m_download_rate;
  m_download_rate = rate == 0 ? kUnlimitedDownload : rate;
  if (m_saved_download_rate == 0) m_saved_download_rate = m_download_rate;
  m_download_bucket.set_rate(m_download_rate);
}

void CVmNetGrid::set_upload_rate(uint64_t rate) {
  m_upload_rate = rate == 0 ? kUnlimitedUpload : rate;
  m_initial_upload_rate = m_upload_rate;
  m_upload_bucket.set_rate(m_upload_rate);
}

CVPTokenBucket& CVmNetGrid::get_download_bucket() {
  if (!file_system_piece_cache_full()) return m_download_bucket;
  m_paused_bucket.set_rate(0);
  return m_paused_bucket;
}

void CVmNetGrid::set_task_token(uint64_t rate, bool code_limit) {
  const bool playclose = playpos_approach_downloadpos(0);
  if (code_limit) {
    m_code_limit = true;
    // A limit set while the play position is close to the download keeps
    // the rate to return to from before.
    if (!playclose) m_saved_download_rate = rate;
  }
  if (dump_enabled(kNetGridDumpScheduling)) {
    dump_write(kNetGridDumpScheduling,
               VM::format("[limit download rate]set task "
                          "token|hash_id=%1%|rate=%2%|code_limit=%3%|playclose=%4%|",
                          get_pairid().to_hex(), rate, code_limit ? 1 : 0, playclose ? 1 : 0));
  }
  m_download_rate = rate;
  m_download_bucket.set_rate(rate);
}

void CVmNetGrid::recovery_download_rate() {
  if (!m_code_limit) return;
  clear_code_limit();
  if (dump_enabled(kNetGridDumpScheduling)) {
    dump_write(kNetGridDumpScheduling,
               VM::format("[limit download rate]recovery download rate|hash_id=%1%|token=%2%|",
                          get_pairid().to_hex(), m_download_rate));
  }
}

void CVmNetGrid::clear_code_limit() {
  m_download_rate = m_saved_download_rate = kUnlimitedDownload;
  m_download_bucket.set_rate(m_download_rate);
  m_code_limit = false;
}

void CVmNetGrid::recover_rate_for_smallfile() {
  const bool playclose = playpos_approach_downloadpos(0);
  if (m_code_limit) {
    m_download_rate = playclose ? global_info().download_speed_class() : m_saved_download_rate;
    m_download_bucket.set_rate(m_download_rate);
    if (dump_enabled(kNetGridDumpScheduling)) {
      dump_write(
          kNetGridDumpScheduling,
          VM::format(
              "[limit download rate]recover rate when other task download smallfile|code limit|"
              "hash_id=%1%|rate=%2%|playclose=%3%|",
              get_pairid().to_hex(), m_download_rate, playclose ? 1 : 0));
    }
    return;
  }
  m_download_rate = m_saved_download_rate = kUnlimitedDownload;
  m_download_bucket.set_rate(m_download_rate);
  if (dump_enabled(kNetGridDumpScheduling)) {
    dump_write(
        kNetGridDumpScheduling,
        VM::format(
            "[limit download rate]recover rate when other task download smallfile|no code limit|"
            "hash_id=%1%|rate=%2%|playclose=%3%|",
            get_pairid().to_hex(), m_download_rate, playclose ? 1 : 0));
  }
}

void CVmNetGrid::reset_global_rate() {
  if (auto* manager = dynamic_cast<CVpTasksMgmt*>(get_global_rate_limit())) manager->request_rate_recompute();
}

// --- counts ---

void CVmNetGrid::add_upload_peers(int32_t delta) {
  if (delta == 0) return;
  m_status[10] += delta;
  global_info().add_upload_peer_count(delta);
}

void CVmNetGrid::mark_first_event(int32_t kind) {
  if (m_task == nullptr) return;
  m_stats.mark_first_event(kind, get_task_type(), m_start_time);
}

void CVmNetGrid::record_peer_stat(const peer_stat_info& record) { m_stats.add_peer_stat(record); }

void CVmNetGrid::add_location_flux(const VP_PEER_LINK_NODE& address, uint32_t uploaded, uint32_t downloaded) {
  m_stats.add_location_flux(address.peer.public_ip, address.peer.location, static_cast<int32_t>(uploaded),
                            static_cast<int32_t>(downloaded));
}

void CVmNetGrid::add_upload_bytes(uint32_t bytes, int32_t traffic) {
  if (m_task != nullptr) m_task->add_upload_bytes(bytes, traffic);
}

void CVmNetGrid::on_first_peer_connect(bool connected) { m_facade->first_peer_connected(connected); }

// --- pool and strategies ---

int32_t CVmNetGrid::get_pool_state() { return m_pool->get_pool_state(); }

int32_t CVmNetGrid::get_small_file_timeout_info(int32_t kind, int32_t mode) {
  return m_pool->get_smallfile_overtime_info(kind, mode);
}

int32_t CVmNetGrid::get_active_peer_count() { return m_pool->active_peer_count(); }

int32_t CVmNetGrid::get_temp_peer_count() { return m_pool->candidate_count(); }

int32_t CVmNetGrid::get_tracker_rates(int32_t& peers, int32_t& seeds) {
  return m_pool->tracker_rates(peers, seeds);
}

int32_t CVmNetGrid::count_requested(uint32_t first, uint32_t last) {
  return m_piece_map->count_in_range(first, last);
}

int32_t CVmNetGrid::drag_to_pos(uint32_t chunk) { return m_facade->drag_to(chunk); }

uint32_t CVmNetGrid::get_playing_index() { return m_facade->play_index(); }

int32_t CVmNetGrid::count_needed_for_peer(IVmPeer& peer) {
  const uint32_t n = m_facade->peer_interest(&peer);
  return n == IContext::kNoInterest ? -1 : static_cast<int32_t>(n);
}

bool CVmNetGrid::is_piece_available(uint32_t chunk, uint32_t piece) {
  return task_has_piece(chunk) || m_piece_map->is_chunk_piece_done(piece, chunk) != 0;
}

bool CVmNetGrid::has_unchoked_super_node() {
  for (const auto& peer : m_pool->active_peers()) {
    if (peer == nullptr || !peer->is_super_node()) continue;
    peer_kernel_info status;
    peer->get_status(status);
    if (status.peer_unchoked_us) return true;
  }
  return false;
}

int32_t CVmNetGrid::get_peer_infos(std::list<CVpPeerInfo>& list) { return m_pool->get_peer_infos(list); }

bool CVmNetGrid::has_peer_info() { return m_pool->active_peer_count() > 0; }

void CVmNetGrid::get_link_counts(int32_t& a, int32_t& b, int32_t& c) {
  a = m_pool->active_peer_count();
  b = m_pool->candidate_count();
  c = m_pool->super_node_count();
}

void CVmNetGrid::get_pool_counts(int32_t& a, int32_t& b) {
  a = m_pool->active_peer_count();
  b = m_pool->candidate_count();
}

bool CVmNetGrid::need_more_peers() { return m_facade->need_more_peers(); }

int32_t CVmNetGrid::evaluate_peer(IVmPeer& peer) { return m_facade->evaluate_peer(&peer); }

int32_t CVmNetGrid::download_decision(IVmPeer& peer) { return m_facade->check_if_download(&peer); }

bool CVmNetGrid::is_download_unstable(int32_t) { return !m_live && !context().is_downloading_stable(); }

bool CVmNetGrid::pacing_mode_2() {
  if (m_live) return false;
  // The large unit holds only while the rates that set it still hold: the
  // context computes it at window updates alone, and a task restarted for a
  // piece found damaged under a reading player kept the unit of its whole
  // film while its rate was cut below a paced batch. A paced media server
  // takes 16 sub-pieces' tokens at once or nothing, which a bucket holding
  // one second of a lower rate never has: nothing was fetched, and the
  // player's answer ended short.
  return context().is_large_alloc_unit() && get_task_down_token() >= CVmMgmtContext::kLargeUnitRate &&
         global_info().download_rate_limit() >= CVmMgmtContext::kLargeUnitRate;
}

uint32_t CVmNetGrid::buffer_piece_index() {
  if (m_live) return 0;
  const auto* ondemand = dynamic_cast<const CVmMgmtContext*>(&context());
  return ondemand != nullptr ? static_cast<uint32_t>(ondemand->playing_update_idx()) : 0;
}

void CVmNetGrid::offer_fast_peer(IVmPeer& peer) { m_facade->update_fast_peer(&peer); }

void CVmNetGrid::add_exchanged_peer(const peer_node& entry, int32_t source) {
  m_pool->add_temp_peer(peer_info(entry), source, 0);
}

std::vector<uint8_t> CVmNetGrid::exchange_message(bool second, IVmPeer& asking) {
  std::unique_ptr<CVmPeerExchangeMsg> message =
      second ? m_facade->exchange_msg_2(&asking) : m_facade->exchange_msg_1(&asking);
  return message != nullptr ? message->take_bytes() : std::vector<uint8_t>();
}

bool CVmNetGrid::init_bitfield_from(const CVpBitField& bits) {
  return m_task != nullptr && m_task->init_bitfield_from(bits);
}

void CVmNetGrid::on_pushed_subfile(uint64_t offset, uint64_t size) {
  if (m_task == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) return;
  m_task->set_small_video_offset_size(static_cast<int64_t>(offset), size);
}

void CVmNetGrid::remove_fast_peer(IVmPeer& peer) { m_facade->erase_fast_peer(&peer); }

void CVmNetGrid::reset_candidate(const VM::peer& peer_id, uint32_t peer_type, uint32_t priority) {
  m_pool->reset_link_node(peer_id.data(), static_cast<int32_t>(peer_type), static_cast<int32_t>(priority));
}

void CVmNetGrid::allocate_requests(IVmPeer& peer, int32_t n, uint32_t minipiece_interval) {
  if (n <= 0) return;
  m_facade->allocate_requests(&peer, static_cast<uint32_t>(n), minipiece_interval);
}

int32_t CVmNetGrid::read_subpiece(uint8_t* buffer, uint32_t index, uint32_t offset, uint32_t length, int32_t kind,
                                  int32_t head) {
  if (m_task == nullptr || buffer == nullptr) return -1;
  return m_task->read_piece(reinterpret_cast<char*>(buffer), index, offset, static_cast<int32_t>(length), kind,
                            static_cast<uint32_t>(head));
}

// --- small files ---

uint16_t CVmNetGrid::get_small_file_flags() { return m_small_files.request_mask(); }

bool CVmNetGrid::has_small_file(int32_t kind) {
  const int32_t state = m_small_files.get_state(kind);
  return state != 0 || m_small_files.file(kind) != nullptr;
}

void CVmNetGrid::fetch_json_description(IVmPeer&, int32_t json_size) {
  choose_subfiles(0, json_size);
}

uint16_t CVmNetGrid::prepare_small_files(int32_t size) {
  if (size != 0) m_pool->set_small_file_size(static_cast<uint32_t>(size));
  return m_small_files.prepare(size);
}

uint16_t CVmNetGrid::choose_subfiles(int32_t torrent_size, int32_t json_size) {
  uint16_t chosen = 0;
  // The sizes are a remote's numbers and each sizes a buffer made at once:
  // unchecked, any peer could have us allocate up to 2 GiB per task. A
  // remote that announces a size no seed file has is believed in neither.
  // A size of 0 or less makes no buffer (prepare_slot): an empty buffer
  // never completes and, once made, holds the slot against every other
  // peer, so the metafile would never be fetched.
  if (torrent_size > kMaxSeedFileBytes || json_size > kMaxSeedFileBytes) return 0;
  if (m_small_files.get_state(0) == 0 && torrent_size > 0 && m_small_files.file(0) == nullptr) {
    if (m_small_files.prepare_slot(0, torrent_size)) chosen |= 0x0001;
  }
  if (m_small_files.get_state(1) == 0 && json_size > 0 && m_small_files.file(1) == nullptr) {
    if (m_small_files.prepare_slot(1, json_size)) chosen |= 0x0100;
  }
  return chosen;
}

// An awaited metafile with no web address to wait for opens the ready gate:
// its only sources are the peers, which may be asked at once.
void CVmNetGrid::set_source_state(int32_t source, bool done) { set_small_file_state(source, done ? 1 : 0); }

// --- the task's play events ---

void CVmNetGrid::set_play_status(int32_t status) { m_facade->set_play_status(status); }

// The play rate (kbit/s) goes to the peer strategy's rate thresholds and
// stays with the data context as the stream's bit rate, which the request
// strategy's duplicate rule weighs against the task's speed.
void CVmNetGrid::set_play_rate(int32_t rate) {
  m_facade->set_play_rate(rate);
  context().set_stored_value(rate);
}

void CVmNetGrid::set_position(uint32_t piece, uint64_t) {
  context().set_playing_idx(piece);
  context().update_slide_window_start(piece);
}

void CVmNetGrid::set_read_position(uint32_t piece) { m_facade->set_playing_index(piece); }

void CVmNetGrid::report_missing_range(uint32_t begin, uint32_t end) { m_facade->set_read_fail_range(begin, end); }

void CVmNetGrid::set_read_result(bool served) { m_facade->set_read_success(served); }

// A window placed before a stored-piece check found the task's pieces stayed
// at the first piece it lacked then: with the found ones past it, the window
// (and the status it gives: near the play position) kept the media servers
// from every piece 32 or more ahead, and a re-added film that its check found
// a third of never gained another piece. The window moves on only as pieces
// the grid downloads itself come in, so it is placed again here.
void CVmNetGrid::on_pieces_rechecked() {
  m_facade->reset_window();
  m_facade->update_window(m_facade->window_start());
}

// The head of a file needs no early fetch on demand; its tail (the index of
// an MP4 file written last) is the key data.
void CVmNetGrid::set_head_range(uint32_t, uint32_t) {}

void CVmNetGrid::set_tail_range(uint32_t last, uint32_t count) { m_facade->set_key_data(last, count); }

// --- life cycle ---

// A small video's clip fetched over HTTP is its media server's whole file
// ("/play/<hash>/<name>", ranges from byte 0), and no answer of the server
// says where it lies: the grid places it at 0 with the length its task
// lists, before any pass sizes a piece. Until then the task's last piece is
// sized from an unknown offset, one byte short, and its reads answer -1.
void CVmNetGrid::place_http_clip() {
  if (m_task == nullptr || get_task_type() != task::kSmallVideoHttp) return;
  auto* app = dynamic_cast<ITaskForApp*>(m_task);
  task::task_info info;
  if (app == nullptr || app->get_subfile_infos(info) != 0 || info.subfiles.size() != 1) return;
  m_task->set_small_video_offset_size(0, info.subfiles.front().length);
}

void CVmNetGrid::resume(bool announce) {
  place_http_clip();
  m_grid_stopwatch.restart();
  m_start_time = now_ms();
  m_stats.clear_location_flux();
  m_facade->reset_window();
  m_facade->clear_fast_peers();
  // A resume is the task's own start (the user's, or a retry after storage
  // was freed): it downloads again. A stopped task the scheduler kept
  // serving as an upload-only seed would otherwise restart as that seed,
  // report itself running and never ask a source again.
  m_upload_only = false;
  m_pool->start(announce, m_upload_only);
  // The media servers closed when the task last finished may be dialled
  // again at once: left to their 40 s retry wait, a piece lost just after
  // the finish came only after the reading player's answer had ended.
  // They are found by address: by the one peer id the locator gives them
  // all, only the first was found, and the others kept their wait.
  for (const auto& node : m_pool->candidates().super_nodes())
    m_pool->candidates().reset_node_at(node->peer.public_ip, node->peer.tcp_port);
  // Links still standing from before were told "not interested" once the
  // task held every piece; they are asked again for what it lacks now. The
  // peer strategy leaves a media server to the media-server control, which
  // only connects new ones: a piece a finished task lost under a reading
  // player was never fetched while its media server's link stood idle.
  constexpr int32_t kEventSendInterest = 4;
  for (const auto& peer : m_pool->active_peers()) {
    if (peer == nullptr) continue;
    peer_kernel_info status;
    peer->get_status(status);
    if (!status.sent_not_interested || static_cast<int32_t>(context().peer_interest(peer.get())) <= 0) continue;
    peer->handle_event(kEventSendInterest, 0);
  }
}

void CVmNetGrid::halt() {
  clear_code_limit();
  send_task_flux();
  m_start_time = now_ms();
  m_piece_map->clear();
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_reopen_pieces.clear();
  }
  m_pool->stop();
  m_facade->clear_fast_peers();
  std::lock_guard<std::mutex> lock(m_peer_meter_mutex);
  m_peer_meter.reset_rate(0);
}

void CVmNetGrid::pause() { m_pool->pause(); }

void CVmNetGrid::leave_trackers() { m_pool->remove_task(); }

void CVmNetGrid::scrape_now() { m_pool->scrape(true); }

// --- the dispatch pass ---

void CVmNetGrid::dispatch(const task::task_status&) {
  CVmScopedElapsed probe(kProbeDispatch, kProbeThresholdMs);
  // The task's statistics record keeps the pool's active and candidate
  // counts in its play-state pair (a finished task keeps 0 and 0).
  if (m_task != nullptr) {
    if (CVmTaskStatisticInfo* stats = m_task->get_statistic_info())
      stats->set_play_state(m_pool->active_peer_count(), m_pool->candidate_count());
  }
  if (m_stats.peer_report_due()) m_stats.report_peer_stats(get_pairid(), nat_get_public_ip());
  m_heads->erase_finished_heads();
  {
    CVmScopedElapsed step(kProbeFacade, kProbeThresholdMs);
    m_facade->rebuild_peer_sets();
  }
  {
    CVmScopedElapsed step(kProbeTaskPass, kProbeThresholdMs);
    if (m_task != nullptr) m_task->on_dispatch_timer();
  }
  {
    CVmScopedElapsed step(kProbeHttpPeers, kProbeThresholdMs);
    add_http_peers();
  }
  // A step of this grid's own, after the peers of this pass are known:
  // sources whose pieces keep failing their check are let go before pieces
  // are collected.
  drop_bad_sources();
  collect_finished_pieces();
  drain_failed_pieces();
  if (m_finish_pending && get_download_progress() == 1000 && m_small_files.get_state(0) != 0) {
    if (dump_enabled(kDumpFinish)) {
      dump_write(kDumpFinish,
                 VM::format("download finish|%1%|%2%|%3%|", get_pairid().to_hex(), local_time_string(),
                            get_piece_count()));
    }
    if (m_task != nullptr) {
      if (CVmTaskStatisticInfo* stats = m_task->get_statistic_info()) stats->reset();
    }
    m_pool->close_complete_peers();
    m_finish_pending = false;
  }
  get_peer_rate();
}

uint64_t CVmNetGrid::get_peer_rate() {
  std::lock_guard<std::mutex> lock(m_peer_meter_mutex);
  return m_peer_meter.current_rate();
}

void CVmNetGrid::drain_failed_pieces() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_failed_pieces.empty()) return;
  for (uint32_t piece : m_failed_pieces) {
    if (m_task != nullptr) m_task->on_downloaded(piece, false);
  }
  m_failed_pieces.clear();
}

std::vector<uint32_t> CVmNetGrid::failed_pieces() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_failed_pieces;
}
