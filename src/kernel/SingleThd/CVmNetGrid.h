#pragma once
// CVmNetGrid: one task's net grid, the object that joins the task to
// everything that moves its data. It owns the task's peers pool, its data
// facade (request strategy, peer strategy, data context), its piece map, the
// small-file buffers, the rate buckets and its own counters. It has no
// thread and no timer: the pool's network pass calls dispatch(), and every
// other call arrives on one of its faces:
//   IPeers (task side)        what the task calls: start, stop, play
//                             position, read results, piece results;
//   CVmPeerTaskInterface      what the pool and the task-management service
//                             call;
//   IVmPeerTask               what the client peers call (their task link);
//   IForTask                  what the data context and strategies call.
//
// Data path: a peer hands each received sub-piece to write_subpiece, which
// writes media data into the task (and so into piece storage), assembles
// small files, and records the sub-piece in the piece map. Storage tests a
// written piece and reports back through notify_download_piece; the next
// dispatch pass hands finished pieces to the task, the context and the other
// peers, and reports pieces that failed outside the piece map.
//
// Ownership: made by the task's create_peers and deleted by the task; the
// task outlives its grid. Threads: kernel thread-pool thread, except
// notify_download_piece, which storage calls on its file thread: the
// failed-piece list it may fill is guarded by m_mutex, and the piece map
// locks its own lookups. The peer meter is also read through set_position,
// which the MP4 parser thread calls; its own leaf lock serialises it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/VmTimer.h"
#include "kernel/CVPTokenBucket.h"
#include "kernel/CVmRateMeter.h"
#include "kernel/Peer/CVmPeerTaskInterface.h"
#include "kernel/Peer/IPiece.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/peer_stat_info.h"
#include "kernel/SingleThd/CVmGridStatistics.h"
#include "kernel/SingleThd/CVmMetaFile.h"
#include "kernel/SingleThd/CVmSpecifiedFileMgmt.h"
#include "kernel/SingleThd/CVmWebAddrs.h"
#include "kernel/SingleThd/IForLiveTask.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/IHeadsGrid.h"
#include "kernel/SingleThd/VmSeedSubFiles.h"
#include "kernel/Task/ILivePeers.h"
#include "kernel/Task/IPeers.h"
#include "kernel/fcb/CVpBitField.h"
#include "kernel/fcb/VmStorageRecords.h"
#include "kernel/source/IVmHttpPeerTask.h"

class CVmCompressHeadMgmt;
class CVmMgmtFacade;
class CVmPeersPool;
class CVpTasksMgmt;
class IContext;
class ITaskForNet;
class IVmPeer;

class CVmNetGrid : public CVmPeerTaskInterface,
                   public IPeers,
                   public ILivePeers,
                   public IForTask,
                   public IVmPeerTask,
                   public IVmHttpPeerTask,
                   public IHeadsGrid {
public:
  static constexpr uint64_t kUnlimitedDownload = 104857600;
  static constexpr uint64_t kUnlimitedUpload = 2147483647;
  // Sub-piece kinds of classify_subpiece.
  static constexpr int32_t kKindMetafile = 1;
  static constexpr int32_t kKindDescription = 2;
  static constexpr int32_t kKindHead = 3;
  static constexpr int32_t kKindData = 4;
  static constexpr uint32_t kSmallFileOffset = 800000;
  static constexpr uint32_t kHeadPieceSpan = 1000;
  // A seed sub-file a remote announces larger than this is not fetched (the
  // size would be memory we allocate on a remote's word; see
  // choose_subfiles).
  static constexpr int64_t kMaxSeedFileBytes = 16 << 20;

  // `task` may be null (a grid without a task answers neutral values).
  // `manager` is the task-management service the pool registers with (the
  // kernel's when null).
  explicit CVmNetGrid(ITaskForNet* task, CVpTasksMgmt* manager = nullptr);
  ~CVmNetGrid() override;
  CVmNetGrid(const CVmNetGrid&) = delete;
  CVmNetGrid& operator=(const CVmNetGrid&) = delete;

  // Makes every task's grid a CVmNetGrid (the kernel start sequence calls it
  // through start_task_management); uninstall returns tasks to idle grids.
  static void install();
  static void uninstall();

  void set_task(ITaskForNet* task) { m_task = task; }
  CVmPeersPool& peers_pool() { return *m_pool; }
  CVmMgmtFacade& facade() { return *m_facade; }
  IContext& context();
  bool is_live() const { return m_live; }
  // What the live data context and the live strategies see of this grid
  // (CVmNetGridLive.cpp). A separate face because its chunk lookup answers
  // bool where the HTTP peers' face answers the task's code.
  IForLiveTask& live_face() { return m_live_face; }

  // --- data path ---
  // 1 or 2 small file, 3 compressed head, 4 media data.
  int32_t classify_subpiece(IVmPeer& peer, uint32_t piece, uint32_t offset);
  // A peer gives back a request it will not serve.
  int32_t return_request(const CVmNode& node, IVmPeer* peer);
  // Writes data the kernel made itself (no peer): the task's write result,
  // or 0 when the sub-piece is already present.
  int32_t write_local_subpiece(const uint8_t* data, uint32_t piece, uint32_t offset, uint32_t length) override;
  // An assembled small file (sub-piece kind 1 or 2) goes to the task.
  int32_t deliver_small_file(IVmPeer& peer, int32_t kind, const uint8_t* data, int32_t length);
  // The task's result of storing a piece: 0, or -1 when the piece map does
  // not hold the piece. Any thread.
  int32_t piece_checked(uint32_t piece, int32_t result);
  // Step 7 of the dispatch pass.
  void collect_finished_pieces();
  void on_piece_finished(uint32_t piece);
  // Pieces waiting to be reported as failed (tests).
  std::vector<uint32_t> failed_pieces();
  // The sub-piece offset at which a small file of the kind starts.
  static uint32_t small_file_offset(int32_t kind, bool flag);
  CVmSpecifiedFileMgmt& small_files() { return m_small_files; }
  // The metafile fetcher used with media servers.
  CVmMetaFile& meta_file() { return m_meta_file; }
  uint16_t prepare_small_files(int32_t size);

  // --- rates ---
  // The stored download rate (0: unlimited) goes to the download bucket; the
  // rate it replaces is kept as the saved rate.
  void set_download_rate(uint64_t rate);
  void set_upload_rate(uint64_t rate);
  uint64_t stored_download_rate() const { return m_download_rate; }
  uint64_t saved_download_rate() const { return m_saved_download_rate; }
  uint64_t upload_rate() const { return m_upload_rate; }
  // The rate the download bucket refills at now.
  uint64_t token_rate() const { return m_download_bucket.get_rate(); }
  bool get_code_limit_flag() const { return m_code_limit; }
  // While the piece cache is full, a bucket of rate 0 (so peers take no
  // download tokens); otherwise the task's download bucket.
  CVPTokenBucket& get_download_bucket();
  CVPTokenBucket& get_upload_bucket() { return m_upload_bucket; }
  CVPTokenBucket& get_spare_bucket() { return m_spare_bucket; }

  // --- CVmPeerTaskInterface ---
  VM::peer get_pairid() override;
  std::wstring get_file_path() override;
  int32_t get_task_type() override;
  uint32_t get_download_progress() override;
  int32_t get_play_status() override;
  int32_t get_privilege() override;
  int32_t get_task_state() override;
  void set_task_state(int32_t state) override;
  uint32_t get_download_speed() override;
  uint32_t get_peak_download_speed() override;
  uint32_t get_upload_speed() override;
  int32_t get_unchoke_peer_count() override { return m_status[2]; }
  int32_t get_upload_peer_count() override { return m_status[10]; }
  uint32_t get_max_download_peer_count() override { return m_max_download_peers; }
  uint32_t get_dynamic_max_download_peer_count() override;
  uint64_t get_task_down_token() override;
  uint32_t get_slide_window_start() override;
  bool playpos_approach_downloadpos(uint32_t distance) override;
  bool is_immediate_dispatch() override;
  void dispatch(const task::task_status& status) override;
  int32_t get_small_file_state(int32_t kind) override { return m_small_files.get_state(kind); }
  void set_upload_only(bool on) override { m_upload_only = on; }
  // With the heads settled and the manager still empty: the task's list
  // (when it passes the check) initialises the heads manager.
  void fetch_heads_at_start() override;
  // Stop: the heads manager lets its heads go.
  void clear_heads() override;
  void set_task_token(uint64_t rate, bool code_limit) override;
  bool if_limit_rate_in_buffering_stage() override;
  void mark_first_event(int32_t kind) override;
  void recover_rate_for_smallfile() override;
  void recovery_download_rate() override;
  void on_first_peer_connect(bool connected) override;

  // --- IPeers (task side) ---
  void resume(bool announce) override;
  void halt() override;
  void pause() override;
  void leave_trackers() override;
  void scrape_now() override;
  void reset_global_rate() override;
  void set_play_status(int32_t status) override;
  void set_play_rate(int32_t rate) override;
  void set_position(uint32_t piece, uint64_t offset) override;
  void set_read_position(uint32_t piece) override;
  void report_missing_range(uint32_t begin, uint32_t end) override;
  void set_read_result(bool served) override;
  void on_pieces_rechecked() override;
  void set_head_range(uint32_t first, uint32_t count) override;
  void set_tail_range(uint32_t last, uint32_t count) override;
  void set_source_state(int32_t source, bool done) override;
  // Media-server and metadata addresses (CVmNetGridWeb.cpp).
  void add_web_addr(int32_t kind, const std::wstring& url, int32_t flag) override;
  int32_t get_small_file_timeout_info(int32_t kind, int32_t mode) override;
  int32_t get_pool_state() override;
  bool is_upload_only() override { return m_upload_only; }
  int32_t get_active_peer_count() override;
  int32_t get_temp_peer_count() override;
  bool has_peer_info() override;
  void get_link_counts(int32_t& a, int32_t& b, int32_t& c) override;
  void get_pool_counts(int32_t& a, int32_t& b) override;
  uint32_t get_context_count() override { return 1; }
  void notify_download_piece(int32_t piece, int32_t result) override;
  void notify_download_chunk_piece(int32_t chunk, int32_t piece, int32_t result) override;
  int32_t get_peer_infos(std::list<CVpPeerInfo>& list) override;
  void run() override {}
  // Operations of the grid's faces that nothing calls; live ones do nothing
  // for an on-demand grid.
  // The pool's tracker figures (peers, seeds).
  // (not reached)
  int32_t get_tracker_rates(int32_t& peers, int32_t& seeds);
  // The piece map's count over the range (IPiece::count_in_range).
  // (not reached)
  int32_t count_requested(uint32_t first, uint32_t last);
  // An active media server has unchoked this task.
  // (not reached)
  bool has_unchoked_super_node();
  // Every active peer, connected or not, announces the chunk gone.
  // (not reached)
  void send_live_donothave(uint32_t chunk);
  // The context moves its window to `start`, then every connected peer is
  // told the window (start, length, the context's abi, need_bitfield).
  // (not reached)
  void update_live_window(uint32_t start, uint16_t length, bool need_bitfield);
  // The live context moves its read position (and abi) to the chunk; the
  // on-demand context ignores it.
  // (not reached)
  int32_t drag_to_pos(uint32_t chunk);
  // The context's playing piece.
  // (not reached)
  uint32_t get_playing_index();
  // How many needed pieces the peer can supply; -1 when the task is complete
  // or the peer has none of them.
  // (not reached)
  int32_t count_needed_for_peer(IVmPeer& peer);
  // The task holds `chunk`, or the piece of that chunk being fetched has
  // arrived (live; on demand only the first).
  // (not reached)
  bool is_piece_available(uint32_t chunk, uint32_t piece);
  // The times of the first candidate, connection and request since start
  // (kinds 1 to 3; 0 for a kind not seen yet).
  // (not reached)
  void get_first_event_times(int32_t& out1, int32_t& out2, int32_t& out3) const {
    m_stats.get_first_event_times(out1, out2, out3);
  }
  // The live window as the handshake carries it: window start, the start
  // time of that chunk, abi, window length, flag 0.
  void fill_live_position(task_slide_info& record);

  // --- ILivePeers (live tasks only; CVmNetGridLive.cpp) ---
  // The live task's first chunk list: the live context's window and newest
  // chunk start there, and its unknown-chunk set is filled from it.
  void set_live_window(uint32_t first, uint32_t count, uint32_t span, uint32_t a, uint32_t first_chunk,
                       uint32_t b) override;
  // The task dropped a chunk: a partial download of it is forgotten.
  void on_chunk_freed(uint32_t seq) override;
  // The pool's registration with the task-management service (which holds
  // the kernel in live mode while a live pool is registered).
  int32_t register_rate_limit() override;
  int32_t unregister_rate_limit() override;
  // How far pass_undescribed_gap looks for a described chunk.
  static constexpr uint32_t kLiveEdgeScan = 4096;
  // The live form of step 7 of the dispatch pass: finished pieces are
  // announced to the live peers, whole chunks go to the task and the context.
  void collect_finished_chunks();
  // abi on a chunk that no source described, below the newest described
  // one: nobody will fill the numbers in between (a jump in the channel's
  // numbers), so abi passes on to the next described chunk at once rather
  // than at the next list, by when the chunks after the gap may have left
  // the origin's list too (kept because without it a jump in the channel's
  // numbers loses listed segments: the live end-to-end jump cases fail).
  void pass_undescribed_gap();
  // A started live task with neither a connected source nor a candidate asks
  // the locator again every kLiveLocatorRetryS seconds (kept because the
  // locator's query gives up after three attempts: a channel whose locator
  // failed them as it was opened would never start).
  void ask_for_live_sources();
  static constexpr double kLiveLocatorRetryS = 10.0;

  // --- IForTask ---
  uint32_t get_piece_count() override;
  uint32_t first_missing_from(uint32_t index) override;
  bool task_has_piece(uint32_t piece) override;
  void get_key_data_range(uint32_t piece, uint32_t& last, uint32_t& count) override;
  uint64_t get_peer_rate() override;
  void set_download_token_rate(uint64_t rate) override { m_download_bucket.set_rate(rate); }
  IPiece* get_piece() override { return m_piece_map.get(); }
  bool is_urgent_piece(uint32_t piece, bool check_window) override;
  std::set<uint32_t> get_urgent_pieces() override { return m_urgent_pieces; }
  // The task's size of the piece (kPieceSize while the task cannot tell).
  uint32_t get_piece_length(uint32_t piece) override;
  // -1 while the start and pause pass holds this task's uploads (a task
  // ranked above it holds them), else the process's spare upload peers.
  int32_t get_spare_upload_peer_count() override;
  // The task's answer (a clip task has a rule of its own: its last piece
  // lies inside its film, whose bitfield counts more pieces than the clip).
  bool is_last_piece(uint32_t piece, uint32_t length) override;
  // Due while a sub-file buffer is open, or while the metafile is awaited:
  // a media server is asked for it whole, without a size first.
  bool seed_subfile_requests_due() override {
    return m_small_files.file(0) != nullptr || m_small_files.file(1) != nullptr || m_small_files.get_state(0) == 0;
  }
  int32_t allocate_seed_subfile_requests(IVmPeer* peer, int32_t& bits, int32_t& subbits, int32_t timeout,
                                         uint32_t) override {
    return peer != nullptr ? seed_subfiles::allocate(m_small_files, &m_meta_file, *peer, bits, subbits, timeout) : 0;
  }
  // The heads the current stream state wants, before any media data: the
  // request strategy's budget (pieces, sub-pieces left) and time-out go to
  // the heads manager, which lowers the sub-pieces by what it issued.
  int32_t allocate_stream_state_requests(IVmPeer* peer, int32_t& bits, int32_t& subbits, int32_t timeout) override;
  // While the first head is fetched compressed, media allocation starts where
  // its plain bytes end (piece 0: anywhere).
  void get_specified_request_position(uint32_t& piece, uint32_t& subpiece) override;

  // --- IVmPeerTask (the client peers' task link) ---
  int32_t task_kind() override { return get_task_type(); }
  uint32_t piece_count() override { return get_piece_count(); }
  bool has_piece(uint32_t index) override { return task_has_piece(index); }
  const CVpBitField& bitfield() override;
  VM::peer info_hash() override { return get_pairid(); }
  uint32_t have_percent() override { return get_download_progress(); }
  int32_t store_pushed_metafile(IVmPeer& peer, const uint8_t* data, int32_t length) override {
    return deliver_http_file(peer, 0, data, length);
  }
  void slide_info(task_slide_info& out) override;
  int32_t download_peer_count() override { return m_download_peers; }
  int32_t upload_peer_count() override { return m_status[10]; }
  // The instant information's task figures: its upload peers and whether it
  // only uploads.
  void instant_info_figures(uint32_t& figure, uint32_t& flag) override {
    figure = static_cast<uint32_t>(std::max(upload_peer_count(), 0));
    flag = m_upload_only ? 1 : 0;
  }
  void add_upload_peer_count(int32_t change) override { add_upload_peers(change); }
  void add_download_peer_count(int32_t change) override { m_download_peers += change; }
  bool need_more_peers() override;
  int32_t evaluate_peer(IVmPeer& peer) override;
  int32_t download_decision(IVmPeer& peer) override;
  int32_t connected_peer_count() override { return get_active_peer_count(); }
  int32_t get_candidate_count() override { return get_temp_peer_count(); }
  void offer_fast_peer(IVmPeer& peer) override;
  void remove_fast_peer(IVmPeer& peer) override;
  // A peer a remote told us about joins the pool's candidates.
  void add_exchanged_peer(const peer_node& entry, int32_t source) override;
  // The context's exchange list as a message block for `asking`.
  std::vector<uint8_t> exchange_message(bool second, IVmPeer& asking) override;
  // A bare-hash task sizes its bitfield from a media server's (the task's
  // answer); the request text is the task's media name.
  bool init_bitfield_from(const CVpBitField& bits) override;
  std::wstring media_request_text() override { return get_file_path(); }
  // The clip's place a media server answered goes to the small-video task.
  void on_pushed_subfile(uint64_t offset, uint64_t size) override;
  void reset_candidate(const VM::peer& peer_id, uint32_t peer_type, uint32_t priority) override;
  void record_peer_stat(const peer_stat_info& record) override;
  void add_location_flux(const VP_PEER_LINK_NODE& address, uint32_t uploaded, uint32_t downloaded) override;
  // Sent data bytes count in the task's and the kernel's upload meters.
  void add_upload_bytes(uint32_t bytes, int32_t traffic) override;
  void return_request(const CVmNode& node, IVmPeer& peer) override { return_request(node, &peer); }
  void allocate_requests(IVmPeer& peer, int32_t n, uint32_t minipiece_interval) override;
  void count_high_offset_request() override { ++m_high_offset_requests; }
  void record_milestone(int32_t event) override { mark_first_event(event); }
  bool is_key_piece(uint32_t index, bool include_current) override { return is_urgent_piece(index, include_current); }
  uint32_t slide_window_start() override { return get_slide_window_start(); }
  uint32_t download_rate() override { return get_download_speed(); }
  // The on-demand context's answers for the peers' pacing rules: not yet
  // steady, and the first piece missing from the play position (where the
  // buffer ends). A live task is always steady and reports no buffer piece.
  bool is_download_unstable(int32_t limit) override;
  uint32_t buffer_piece_index() override;
  // The task's own download rate, 0 while the piece cache is full.
  uint32_t rate_target() override {
    return static_cast<uint32_t>(std::min<uint64_t>(get_task_down_token(), UINT32_MAX));
  }
  int32_t read_subpiece(uint8_t* buffer, uint32_t index, uint32_t offset, uint32_t length, int32_t kind,
                        int32_t head) override;
  int32_t write_subpiece(IVmPeer& peer, const uint8_t* data, uint32_t index, uint32_t offset,
                         uint32_t length) override;
  // Live chunk records of the task's chunk index for a remote's request;
  // base_time is the start time of the first record returned.
  void chunk_infos(std::list<ChunkInfo>& out, uint32_t& start, uint32_t& length, uint32_t& base_time) override;
  // Chunk records a remote sent go where HTTP-source records go.
  void store_chunk_infos(const std::list<ChunkInfo>& infos, int32_t link_type) override;
  // The window of the live context and the task's chunks in it
  // (CVmNetGridLive.cpp).
  bool live_bitfield(task_slide_info& window, std::vector<uint8_t>& bytes, bool need_real) override;
  int32_t request_kind(IVmPeer& peer, uint32_t index, uint32_t offset) override {
    return classify_subpiece(peer, index, offset);
  }
  uint16_t subfile_mask() override { return get_small_file_flags(); }
  uint16_t choose_subfiles(int32_t torrent_size, int32_t json_size) override;
  // Whether the task needs no seed file of `type` from peers: has_small_file.
  bool has_file_type(int32_t type) override { return has_small_file(type); }
  // A remote that unchoked us announced the description's size: its buffer
  // is made (once) and the peer's allocation fills it.
  void fetch_json_description(IVmPeer& peer, int32_t json_size) override;
  // The stored metafile's size for a remote (CVmNetGridSeedFiles.cpp); the
  // task serves no JSON description to peers.
  int64_t subfile_size(int32_t type, uint8_t* buffer) override;
  uint32_t subfile_offset_base(int32_t kind, bool version_above_9) override {
    return small_file_offset(kind, version_above_9);
  }
  bool heads_wanted() override { return !m_heads_settled; }
  // A remote's heads request: pending (ok, empty) until the list is settled,
  // then the checked list, or ok false when the task has none.
  void fetch_heads(std::vector<MP4HeadInfo>& heads, bool& ok) override;
  void on_heads(IVmPeer& peer, const std::vector<MP4HeadInfo>& heads, bool ok) override {
    on_heads_info(&peer, heads, ok);
  }
  bool head_of_piece(uint32_t index, int32_t& head, uint32_t& base) override;
  // Head data addressed by head index (piece within the head, offset).
  int32_t store_head_data(IVmPeer& peer, const uint8_t* data, int32_t head, uint32_t piece, uint32_t offset,
                          uint32_t length) override;
  CVPTokenBucket* download_bucket() override { return &get_download_bucket(); }
  CVPTokenBucket* upload_bucket() override { return &m_upload_bucket; }
  // Paced media-server and hm peers also draw on the spare bucket.
  VM::flux_bucket* second_download_bucket() override { return &m_spare_bucket; }
  // On-demand tasks while the context allocates in large units (the download
  // runs ahead of the play position with the task's rate and the kernel's
  // download limit both at least 409,600 bytes/s): media servers then pause
  // 8 s once and take whole batches of 16 requests only while none is
  // outstanding. Live: false.
  bool pacing_mode_2() override;

  // --- MP4 heads information ---
  // A peer's heads message: `valid` false says the remote has none. Good
  // lists settle the grid (stored by the task unless it is a boot task),
  // go to the other peers and initialise the heads manager. Returns 0.
  int32_t on_heads_info(IVmPeer* peer, const std::vector<MP4HeadInfo>& heads, bool valid);
  // The list to send to a partner: only once settled; emptied when it
  // fails the check; left alone before.
  void fetch_heads_info(std::vector<MP4HeadInfo>& heads);
  bool is_heads_info_settled() const { return m_heads_settled; }
  // True when every head passes (also for an empty list); the first head
  // that fails is reported. `peer` null: the list is the task's own.
  bool check_heads_info(IVmPeer* peer, const std::vector<MP4HeadInfo>& heads);
  CVmCompressHeadMgmt& heads_manager() { return *m_heads; }
  uint32_t task_piece_size(uint32_t piece) override;
  // Failed pieces counted against a source (an address) so far, and whether
  // this task dropped it for them (CVmNetGridBadSources.cpp).
  int32_t strikes_of(const peer_node& peer) const;
  bool is_dropped_source(const peer_node& peer) const;

  // --- IVmHttpPeerTask (the HTTP peers' further needs; CVmNetGridWeb.cpp) ---
  int32_t deliver_http_file(IVmPeer& peer, int32_t kind, const uint8_t* data, int32_t length) override;
  int32_t get_chunk_info(ChunkInfo& out, uint32_t chunk) override;
  void on_live_chunks(std::vector<ChunkInfo>& chunks, int32_t link_type) override;
  void on_live_chunk_gone(uint32_t chunk) override;
  void remove_super_node() override;

  // --- web addresses and the ready gate (CVmNetGridWeb.cpp) ---
  // The queuing result of the resolver, -1 for a URL that does not split.
  int32_t add_web_address(int32_t kind, const std::wstring& url, int32_t flag);
  // Step 6 of the dispatch pass: resolved addresses become HTTP sources.
  int32_t add_http_peers();
  // Clears the ready delay for (0, 0) while no address waits, then stores
  // the small-file state.
  void set_small_file_state(int32_t kind, int32_t state);
  // False for the ready delay after start; then whether a small file is
  // wanted (or the task is a boot task).
  bool is_ready();
  CVmWebAddrs& web_addrs() { return m_web_addrs; }

  // --- counts and small files (primary face) ---
  // Status entry 10 and the kernel-wide upload peer count; nothing for 0.
  void add_upload_peers(int32_t delta);
  void add_unchoke_peers(int32_t delta) { m_status[2] += delta; }
  // Bit 0: the metafile is wanted; bit 8: the description is wanted.
  uint16_t get_small_file_flags();
  // True when the kind is not wanted (its state is not 0; a kind the task
  // named no state for counts) or its buffer exists.
  bool has_small_file(int32_t kind);
  const std::list<peer_stat_info>& peer_stats() const { return m_stats.queued_peer_stats(); }
  CVmGridStatistics& statistics() { return m_stats; }
  // The "dt=taskflux" record of this task; stop sends it.
  void send_task_flux() { m_stats.send_task_flux(get_pairid()); }

private:
  class LiveFace : public IForLiveTask {
  public:
    explicit LiveFace(CVmNetGrid& grid) : m_grid(grid) {}
    int32_t download_peer_count() override { return m_grid.download_peer_count(); }
    int32_t upload_peer_count() override { return m_grid.upload_peer_count(); }
    int32_t spare_upload_slots() override { return m_grid.get_spare_upload_peer_count(); }
    uint32_t download_speed() override { return m_grid.get_download_speed(); }
    uint32_t upload_speed() override { return m_grid.get_upload_speed(); }
    VM::peer hash_id() override { return m_grid.get_pairid(); }
    bool need_more_peers() override { return m_grid.need_more_peers(); }
    uint32_t rate_per_peer() override;
    bool is_chunk_downloaded(uint32_t chunk) override;
    bool has_chunk_info(uint32_t chunk) override;
    bool get_chunk_info(ChunkInfo& out, uint32_t chunk) override;
    CVpBitField* chunk_piece_bits(uint32_t chunk) override;
    CVmBitArray* chunk_piece_map(uint32_t chunk) override;
    void insert_chunk(uint32_t chunk, uint32_t size) override;
    int32_t faster_suppliers(uint64_t interval_ms) override;

  private:
    CVmNetGrid& m_grid;
  };

  // A small video fetched over HTTP: its clip placed in its server's file.
  void place_http_clip();
  void init_heads_info();
  void fetch_task_heads(std::vector<MP4HeadInfo>& heads, bool& has_info);
  bool head_in_task(const MP4HeadInfo& head);
  void report_invalid_heads(IVmPeer* peer, uint32_t index, const MP4HeadInfo& head);
  // Download and saved rate back to unlimited, code limit off.
  void clear_code_limit();
  void drain_failed_pieces();
  // --- sources whose pieces keep failing their check (CVmNetGridBadSources.cpp) ---
  static uint64_t source_key(const peer_node& peer);
  // A data sub-piece of `piece` from `peer` was written (pass thread).
  void note_sender(IVmPeer& peer, uint32_t piece);
  // Storage's check of `piece` (file thread): its senders and the result
  // wait for the next pass.
  void note_piece_result(uint32_t piece, bool passed);
  // Counts the results noted since the last pass and closes the sources
  // this task dropped, also when they come back.
  void drop_bad_sources();
  // Opens the failed pieces of the piece map for a new download.
  void reopen_failed_pieces();
  int32_t write_small_file_subpiece(IVmPeer& peer, int32_t kind, const uint8_t* data, uint32_t piece,
                                    uint32_t offset, uint32_t length);

  std::unique_ptr<CVmPeersPool> m_pool;
  ITaskForNet* m_task;
  std::unique_ptr<CVmMgmtFacade> m_facade;
  CVmSpecifiedFileMgmt m_small_files;
  CVmMetaFile m_meta_file;
  std::unique_ptr<IPiece> m_piece_map;
  CVpTasksMgmt* m_manager; // null: the kernel's
  LiveFace m_live_face{*this};
  std::unique_ptr<CVmCompressHeadMgmt> m_heads;
  bool m_heads_settled = false;
  bool m_live = false;
  VM::timer m_live_sources_timer; // since the live task last had a source or asked for one
  uint64_t m_download_rate = kUnlimitedDownload;
  uint64_t m_saved_download_rate = kUnlimitedDownload;
  uint64_t m_upload_rate = kUnlimitedUpload;
  uint64_t m_initial_upload_rate = kUnlimitedUpload;
  bool m_code_limit = false;
  CVPTokenBucket m_download_bucket;
  CVPTokenBucket m_paused_bucket;
  CVPTokenBucket m_spare_bucket;
  CVPTokenBucket m_upload_bucket;
  // A meter has no lock of its own: this one is fed and read by the pass and
  // read by the play position's thread, so every use takes the leaf lock
  // (nothing else is taken under it).
  std::mutex m_peer_meter_mutex;
  CVmRateMeter m_peer_meter; // guarded by m_peer_meter_mutex
  uint32_t m_max_download_peers = 18;
  bool m_finish_pending = true;
  int64_t m_start_time = 0;
  CVmGridStatistics m_stats;
  std::set<uint32_t> m_urgent_pieces;
  std::array<int32_t, 32> m_status{};
  int32_t m_download_peers = 0;
  uint32_t m_high_offset_requests = 0;
  bool m_upload_only = false;
  CVpBitField m_no_bitfield;
  VM::timer m_grid_stopwatch;
  CVmWebAddrs m_web_addrs;

  std::recursive_mutex m_mutex;
  std::vector<uint32_t> m_failed_pieces; // guarded by m_mutex
  // Pieces the piece map holds that failed their check: their sub-pieces are
  // requested afresh once the map has let them go (guarded by m_mutex).
  std::set<uint32_t> m_reopen_pieces;
  // The sources of each open piece's data, and the checked pieces' senders
  // with their results since the last pass (both guarded by m_mutex).
  std::map<uint32_t, std::set<uint64_t>> m_piece_senders;
  std::vector<std::pair<std::set<uint64_t>, bool>> m_checked_senders;
  // Pass thread only: failed pieces counted per source since its last
  // passed one, the sources that sent a piece that passed, those that alone
  // sent a piece that failed, and those dropped.
  std::map<uint64_t, int32_t> m_strikes;
  std::set<uint64_t> m_proven_sources;
  std::set<uint64_t> m_lone_failed_sources;
  std::set<uint64_t> m_dropped_sources;
};
