#pragma once
// CVmPeersPool: one task's connections (the active peers, each an IVmPeer)
// and its network state. It has no thread and no timer: the task-management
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
#include <memory>

#include "kernel/SingleThd/CVmPeerTaskInterface.h"
#include "kernel/SingleThd/IForPeer.h"
#include "kernel/SingleThd/VmTaskPri.h"
#include "kernel/common/VmTimer.h"

class CVpTasksMgmt;

class CVmPeersPool : public IForPeer {
public:
  static constexpr int32_t kStateStarted = 1281;
  static constexpr int32_t kStateStopped = 1282;
  static constexpr int32_t kStatePaused = 1283;
  static constexpr int32_t kStateStoppedToo = 1285;
  static constexpr int32_t kHistogramBuckets = 32;
  static constexpr int32_t kWaitBuckets = 31;
  static constexpr uint32_t kRateBucketBytes = 2048;

  // Registers with `manager` (the kernel's task-management service when
  // null) under the grid's hash; a second pool for the same hash is refused
  // there and then runs undriven.
  explicit CVmPeersPool(CVmPeerTaskInterface& grid, CVpTasksMgmt* manager = nullptr);
  ~CVmPeersPool() override;
  CVmPeersPool(const CVmPeersPool&) = delete;
  CVmPeersPool& operator=(const CVmPeersPool&) = delete;

  CVmPeerTaskInterface& grid() { return m_grid; }

  // --- IForPeer ---
  peer_list& active_peers() override { return m_peers; }
  uint32_t peer_limit() override;
  int32_t active_peer_count() override { return static_cast<int32_t>(m_peers.size()); }
  int32_t candidate_count() override { return m_candidate_count; }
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

  // --- admission of a finished peer's candidate (candidate store hooks) ---
  // Adds an admitted peer to the end of the active list; counts a media
  // server and the kernel's current connections by transport.
  void append_peer(std::shared_ptr<IVmPeer> peer);
  // Takes `peer` off the list and releases it (on_closed); false when absent.
  bool remove_peer(IVmPeer* peer);
  // Every active peer closed with error and reason 19 and released.
  int32_t close_all_peers();

  // --- network state ---
  int32_t start(bool announce, bool upload_only);
  int32_t pause();
  int32_t stop();
  int32_t stop_network();
  int32_t get_pool_state() const { return m_state; }
  // Sets the state; with notify the task is told through the grid.
  void set_pool_state(int32_t state, bool notify);
  // The dispatcher's names for the same operations.
  int32_t start_task(bool announce, bool seed_only) { return start(announce, seed_only); }
  int32_t pause_task() { return pause(); }
  int32_t stop_task() { return stop(); }
  // force: at once; otherwise when the scrape stopwatch passed 600 s.
  // Returns whether a scrape was due.
  bool scrape(bool force);
  bool request_scrape(bool now) { return scrape(now); }
  // Counts the tenths of download progress the peer tracker has heard of.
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
  void recover_download_rate() { m_grid.recovery_download_rate(); }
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

private:
  CVmPeerTaskInterface& m_grid;
  CVpTasksMgmt* m_manager;
  VM::timer m_dispatch_timer;
  VM::timer m_scrape_timer;
  peer_list m_peers;
  int32_t m_super_nodes = 0;
  CVpPriKey m_pri;
  task::task_status m_status;
  int32_t m_first_rate = 0;
  int32_t m_second_rate = 0;
  int32_t m_posted_connects = 0;
  bool m_rates_missing = false;
  uint32_t m_connects_posted_total = 0;
  uint32_t m_small_file_size = 0;
  uint32_t m_small_file_total = 0;
  VM::timer m_log_timer;
  int32_t m_state = kStatePaused;
  bool m_rates_known = false;
  int32_t m_reported_tenth = 0;
  int32_t m_candidate_count = 0;
  std::array<uint32_t, kHistogramBuckets> m_rate_histogram{};
  std::array<int32_t, kWaitBuckets> m_wait_histogram{};
};
