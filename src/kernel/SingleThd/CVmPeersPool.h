#pragma once
// CVmPeersPool: one task's connections (the active peers, each an IVmPeer),
// its store of connect candidates and its network state. It has no thread and no timer: the task-management
// pass calls net_pass() once per kernel thread-pool pass, which drives every
// active peer one step, removes the finished ones and triggers the grid's
// dispatch pass. The pool registers itself with the task-management service
// under its task's hash for its whole life.
//
// Ownership: the pool owns its active peers; a peer leaves the list only
// through removal followed by IVmPeer::on_closed, after which the pool drops
// its reference. The grid is not owned and outlives the pool.
// Threads: kernel thread-pool thread only; no lock.

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/VmTimer.h"
#include "kernel/Peer/CVmPeerTaskInterface.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmPeerNodeMgmt.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/VmPoolTrackers.h"
#include "kernel/SingleThd/VmTaskPri.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/fcb/CVpBitField.h"

class CVpTasksMgmt;
struct task_peerinfo_t;

class CVmPeersPool : public IForPeer {
public:
  static constexpr int32_t kStateStarted = 1281;
  static constexpr int32_t kStateStopped = 1282;
  static constexpr int32_t kStatePaused = 1283;
  static constexpr int32_t kStateStoppedToo = 1285;
  static constexpr int32_t kHistogramBuckets = 32;
  static constexpr int32_t kWaitBuckets = 31;
  static constexpr uint32_t kRateBucketBytes = 2048;
  // Default ms between two dispatch passes of the grid (setting
  // "task_dispatch_period_ms").
  static constexpr int64_t kDispatchPeriodMs = 1000;

  // Registers with `manager` (the kernel's task-management service when
  // null) under the grid's hash; a second pool for the same hash is refused
  // there and then runs undriven. `poster` replaces the kernel's connect
  // road for the candidate store (tests).
  explicit CVmPeersPool(CVmPeerTaskInterface& grid, CVpTasksMgmt* manager = nullptr, connect_poster poster = {});
  ~CVmPeersPool() override;
  CVmPeersPool(const CVmPeersPool&) = delete;
  CVmPeersPool& operator=(const CVmPeersPool&) = delete;

  CVmPeerTaskInterface& grid() { return m_grid; }
  // Registration with the task-management service between the pool's
  // construction and destruction (a live task's stop and restart): the
  // service's add_pool and remove_pool answers, -1 without a service.
  int32_t join_manager();
  int32_t leave_manager();

  // --- IForPeer ---
  peer_list& active_peers() override { return m_peers; }
  uint32_t peer_limit() override;
  int32_t active_peer_count() override { return static_cast<int32_t>(m_peers.size()); }
  int32_t candidate_count() override { return m_candidates.candidate_count(); }
  int32_t posted_connect_count() override { return m_posted_connects; }
  int32_t tracker_rates(int32_t& first, int32_t& second) override;
  int32_t faster_suppliers_than_this(IVmPeer* peer) override;
  int32_t connect_candidates(uint32_t count, uint32_t destination) override;
  int32_t super_node_count() override { return m_super_nodes; }

  // --- the network pass ---
  // One pass: every active peer one step, dispatch when due, progress report.
  int32_t net_pass();
  int32_t run_pass() { return net_pass(); }
  // Drives every active peer one step; fills the 32-counter status and the
  // rate histogram (histogram_bytes of it, at most 128).
  int32_t exec_net_io(task::task_status& status, uint32_t* histogram, uint32_t histogram_bytes);
  // The rate histogram of the last pass (active peers per 2048 bytes/s).
  const std::array<uint32_t, kHistogramBuckets>& rate_histogram() const { return m_rate_histogram; }

  // --- admission (link results) ---
  // Mode of add_act_peer.
  static constexpr int32_t kLinkFailed = 0;
  static constexpr int32_t kLinkActive = 1;
  static constexpr int32_t kLinkPassive = 2;
  // The outcome of a connect attempt (mode 0 failed, 1 done) or an accepted
  // connection (mode 2): 0 when it became an active peer, -1 otherwise (the
  // caller drops the handler, which closes the connection).
  int32_t add_act_peer(const VP_PEER_LINK_NODE& node, std::shared_ptr<CVmPerHandlePkt> handler, int32_t mode);
  // An HTTP source's connection ended or failed: reopen its list when the
  // small file is still wanted and schedule its next try.
  void reopen_http_source(const VP_PEER_LINK_NODE& node);
  // The tail of admission: appends a made and bound peer to the active
  // list, counts a media server and records the grid's first event 2. A
  // peer admitted over a connection of `link` (1 TCP, 3 reliable UDP) is
  // counted among the kernel's current connections of that kind until the
  // pool releases it.
  void append_peer(std::shared_ptr<IVmPeer> peer, int32_t link = -1);
  // An active peer has the node's id and, by its own link node, its address.
  bool find_active_peer(const VP_PEER_LINK_NODE& node);
  // Takes `peer` off the list and releases it (on_closed); false when absent.
  bool remove_peer(IVmPeer* peer);
  // Asks every peer that holds the whole task to close (error 10, reason
  // 20); they leave at their next failed work step.
  int32_t close_complete_peers();
  // Removes the peers linked for a boot task (destination 3), handing their
  // candidates back first. No step of the kernel calls it: no pass names a
  // moment to drop the boot links alone, and a boot task's links end with
  // its pool (stop closes every peer). Kept as the pool's operation on that
  // group of peers.
  int32_t close_boot_tcp_peers();
  // Every active peer closed with error and reason 19 and released.
  int32_t close_all_peers();
  // close_all_peers, then the candidate store forgets its candidates.
  int32_t clear();
  // The small-file time-out report for the peers of a mode: sends it and
  // answers the last error of the last such peer, -1 when there is none.
  int32_t get_smallfile_overtime_info(int32_t mode, int32_t extra);
  // The report text of get_smallfile_overtime_info (without sending).
  std::string smallfile_overtime_text(int32_t mode, int32_t& result);

  // --- the candidate store ---
  // Records the grid's first event of kind 1, then stores the candidate.
  int32_t add_temp_peer(const peer_info& peer, int32_t source, int32_t priority);
  int32_t add_web_peer(const peer_info& peer, const std::string& host, const std::string& path, int32_t source,
                       bool immediate) {
    return m_candidates.add_web_peer(peer, host, path, source, immediate);
  }
  int32_t requeue_node(const VP_PEER_LINK_NODE& node, bool take_credit, bool stamp, bool to_front) {
    return m_candidates.requeue_node(node, take_credit, stamp, to_front);
  }
  int32_t reset_link_node(const uint8_t* peer_id, int32_t kind, int32_t priority) {
    return m_candidates.reset_link_node(peer_id, kind, priority);
  }
  void set_vmp_http_open(bool on) { m_candidates.set_vmp_http_open(on); }
  void set_json_http_open(bool on) { m_candidates.set_json_http_open(on); }
  void reset_json_peers() { m_candidates.reset_json_peers(); }
  CVmPeerNodeMgmt& candidates() { return m_candidates; }

  // Link counters, by class: metafile HTTP, json HTTP, destination 6.
  enum class LinkClass { kVmpHttp = 0, kJsonHttp = 1, kWide = 2 };
  uint32_t link_successes(LinkClass c) const { return m_link_counters[static_cast<size_t>(c) * 2]; }
  uint32_t link_failures(LinkClass c) const { return m_link_counters[static_cast<size_t>(c) * 2 + 1]; }
  uint32_t connects_posted_total() const { return m_connects_posted_total; }

  // --- network state ---
  // Start puts the configured peers and the saved media server among the
  // candidates and, unless upload_only or the task is complete, announces
  // the task to the task trackers and the locator (with `announce`); the peer
  // tracker hears of it outside mobile networks. Pause and stop undo that
  // (stop_network): queued connects dropped, every peer closed, candidates
  // forgotten, the trackers, the locator and the peer tracker told.
  int32_t start(bool announce, bool upload_only);
  int32_t pause();
  int32_t stop();
  int32_t stop_network();
  // The task is removed: the task trackers and the locator forget it and the
  // pool is cleared; the state stays as it is.
  int32_t remove_task();
  // A peer list from a task tracker or the locator, for this pool's task:
  // its peers become candidates (a live task takes at most 3 media servers
  // of a list, and only of priority 15 and up) and its rate figures are
  // averaged in, while the task is started (state 1281 or 1286). Dropped
  // whole when only configured peers are used.
  int32_t on_tracker_peer_list(std::unique_ptr<task_peerinfo_t> list);
  // Replaces the tracker-side services (tests).
  void set_tracker_calls(pool_tracker_calls calls) { m_trackers = std::move(calls); }
  int32_t get_pool_state() const { return m_state; }
  // Asks the media-server locator about the task again (a live task that
  // has no source left: its first answer may have been lost).
  void ask_locator_again() {
    if (m_trackers.tuner_add_task)
      m_trackers.tuner_add_task(raw_hash(), m_grid.get_task_type() == task::kLive ? 1 : 0);
  }
  // Sets the state; with notify the task is told through the grid.
  void set_pool_state(int32_t state, bool notify);
  // The dispatcher's names for the same operations.
  int32_t start_task(bool announce, bool seed_only) { return start(announce, seed_only); }
  int32_t pause_task() { return pause(); }
  int32_t stop_task() { return stop(); }
  // Asks the task trackers for a scrape: at once with `force`, otherwise
  // when the scrape stopwatch passed 600 s. Returns whether one was asked.
  bool scrape(bool force);
  bool request_scrape(bool now) { return scrape(now); }
  // Tells the peer tracker of the next tenth of download progress (at most
  // one tenth per call, ten in all; nothing is sent on a mobile network, but
  // the tenth still counts).
  void report_progress();
  int32_t reported_tenth() const { return m_reported_tenth; }
  // Tracker rate figures: -1 (unchanged) when first < second, both non-zero.
  int32_t set_rate_hint(int32_t first, int32_t second);
  void mark_rate_missing();
  bool rates_missing() const { return m_rates_missing; }

  // --- priority key (task-management service) ---
  void set_task_pri(const CVpPriKey& key) { m_pri = key; }
  CVpPriKey* get_task_pri() { return &m_pri; }
  int32_t get_run_priority() const { return m_pri.run_pri; }

  // --- grid bookkeeping ---
  void recover_rate_for_smallfile() { m_grid.recover_rate_for_smallfile(); }
  // Another task fetched a small file: the grid recomputes its download rate
  // (speed class, saved or unlimited rate by its code limit and play position).
  void recover_download_rate() { m_grid.recover_rate_for_smallfile(); }
  int32_t upload_peer_count() { return m_grid.get_upload_peer_count(); }
  void remove_super_node() {
    if (m_super_nodes > 0) --m_super_nodes;
  }
  void set_small_file_size(uint32_t size) { m_small_file_size = size; }
  void add_small_file_total(uint32_t amount) { m_small_file_total += amount; }
  // Moves a caller-kept bucket number to min(value / 300, 30).
  void enter_wait_bucket(uint32_t value, int32_t& bucket);
  // Items in the buckets below min(value / 300, 30).
  int32_t count_waits_below(uint32_t value) const;

  // --- telling the peers of new data (each returns 0) ---
  // A finished on-demand piece, held in `have` (the task's bitfield): peers
  // that take runs hear the run of held pieces around it once at least
  // "enable_broadcast_have" (item 0, default 24) of it were not yet announced
  // as a run; other peers, and the first and last N pieces of the file, hear
  // the single piece. `window_start` gives the percentage they are told.
  int32_t broadcast_have(uint32_t window_start, uint32_t piece, const CVpBitField& have);
  // A finished piece of a live chunk, to connected peers that lack it.
  int32_t broadcast_live_have(uint32_t chunk, uint16_t piece_count, uint16_t piece);
  // The live window, to connected peers; only the grid's
  // update_live_window calls it, so not reached.
  int32_t broadcast_win_update(uint32_t start, uint16_t length, uint32_t abi, bool need_bitfield);
  int32_t broadcast_mp4_heads(const std::vector<MP4HeadInfo>& heads);
  // To every active peer, connected or not; only the grid's
  // send_live_donothave calls it, so not reached.
  int32_t send_live_donothave(uint32_t chunk);
  // Appends one row per active peer, then sorts the whole list by traffic
  // (received + sent kibibytes in steps of 16, then the two traffic counts),
  // greatest first, keeping the order of equal rows.
  int32_t get_peer_infos(std::list<CVpPeerInfo>& list);
  // The pieces announced to peers as part of a run (never cleared).
  const CVpBitField& announced_pieces() const { return m_announced; }
  // Re-reads "enable_broadcast_have" at next use (tests).
  static void reload_broadcast_settings();

private:
  // The class a node's link is counted in, or -1.
  static int32_t link_class_of(const VP_PEER_LINK_NODE& node);
  void count_link(const VP_PEER_LINK_NODE& node, bool success);
  // Removes a finished peer in the network pass, handing its candidate back.
  void retire_peer(IVmPeer& peer, const peer_kernel_info& record);
  // Adds `delta` to the kernel's count of current connections of `link`.
  static void count_connection(int32_t link, int32_t delta);
  // The last step of every release of an active peer: its connection leaves
  // the kernel's count, then the peer is closed (on_closed).
  void release(IVmPeer& peer);

  // The info hash as the task trackers and the locator take it.
  std::string raw_hash();
  // The task and its progress to the peer tracker, unless on a mobile network.
  void report_to_peer_tracker(uint32_t progress);

  CVmPeerNodeMgmt m_candidates;
  pool_tracker_calls m_trackers = pool_tracker_calls::sessions();
  CVmPeerTaskInterface& m_grid;
  CVpTasksMgmt* m_manager;
  VM::timer m_dispatch_timer;
  int64_t m_dispatch_period_ms;
  VM::timer m_scrape_timer;
  peer_list m_peers;
  // The connection kind each counted active peer was admitted over.
  std::map<const IVmPeer*, int32_t> m_connection_links;
  int32_t m_super_nodes = 0;
  CVpPriKey m_pri;
  task::task_status m_status;
  int32_t m_first_rate = 0;
  int32_t m_second_rate = 0;
  int32_t m_posted_connects = 0;
  bool m_rates_missing = false;
  std::array<uint32_t, 6> m_link_counters{};
  uint32_t m_connects_posted_total = 0;
  uint32_t m_report_counter = 0;
  uint32_t m_small_file_size = 0;
  uint32_t m_small_file_total = 0;
  VM::timer m_log_timer;
  int32_t m_state = kStatePaused;
  bool m_rates_known = false;
  int32_t m_reported_tenth = 0;
  std::array<uint32_t, kHistogramBuckets> m_rate_histogram{};
  std::array<int32_t, kWaitBuckets> m_wait_histogram{};
  CVpBitField m_announced;
};
