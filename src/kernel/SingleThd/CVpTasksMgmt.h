#pragma once
// CVpTasksMgmt: the kernel's task dispatcher and, as such, its global rate
// arbiter. One object per kernel, created by the start sequence and
// registered with set_global_rate_limit before any task exists; it lives
// until the process ends. It keeps the registry of task peer pools (by
// task hash, and a list in ranking order), re-ranks the pools every
// task_dispatch_interval (item 85, 20 s) or on request, starts and pauses
// them within the download slots, demand bound and seed limit, and runs
// every registered pool's network pass once per dispatch pass.
//
// Threads: every operation runs on the kernel thread-pool thread except
// request_rerank (an atomic flag any thread may set). The registry does not
// own the pools. Configuration items are read at their first use by this
// object and kept for its life.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/SingleThd/CVpAdRateLimit.h"
#include "kernel/SingleThd/VmTaskPri.h"
#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"

class CVmPeersPool;

class CVpTasksMgmt : public CVmGlobalRateLimit {
public:
  static constexpr int32_t kModeOnDemand = 1;
  static constexpr int32_t kModeLive = 2;
  // Default of the setting "task_dispatch_start_delay": how long after the
  // dispatcher is made no task is ranked, started or given network time.
  static constexpr int64_t kStartDelayMs = 3000;
  static constexpr int64_t kPriCheckPeriodMs = 300000;
  static constexpr int32_t kInitialRatePerPeer = 1048576;
  // Default of the setting "upload_rate_per_peer": what one peer may take
  // from us while the upload cap is 51,200 B/s or more.
  static constexpr int32_t kOpenRatePerPeer = 10240000;
  // Default of the setting "seeds_with_peers_limit": how many finished tasks
  // whose swarm has peers stay started; every finished task ranked after
  // that many is stopped.
  static constexpr int32_t kSeedsWithPeersLimit = 16;
  static constexpr uint32_t kAdUploadCap = 10240;
  static constexpr uint32_t kAdDownloadCap = 30720;

  CVpTasksMgmt();
  ~CVpTasksMgmt() override;
  CVpTasksMgmt(const CVpTasksMgmt&) = delete;
  CVpTasksMgmt& operator=(const CVpTasksMgmt&) = delete;

  // --- token operations: kernel bucket, task bucket, peer bucket, all or
  // nothing ---
  uint64_t consume_download(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) override;
  void refund_download(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) override;
  uint64_t consume_upload(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) override;
  void refund_upload(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) override;
  // Caps the kernel rates while an advertisement plays; the caps are lifted
  // by the first dispatch pass more than 5 s after the last call.
  void limit_rates_for_ad() override;
  void limit_for_ad() { limit_rates_for_ad(); }
  void check_ad_recovery();
  bool ad_limit_active() const { return m_ad_limit_active; }
  const CVpAdRateLimit& ad_limit() const { return m_ad_limit; }
  // The task container's own lowering and restoring of the download limit.
  void decrease_download_rate(uint32_t limit, int32_t& saved_rate, int32_t& io_type) override {
    m_ad_limit.decrease_download(limit, saved_rate, io_type);
  }
  void restore_download_rate(int32_t rate, int32_t type) override { m_ad_limit.restore_download(rate, type); }

  // --- task statistics ---
  // Counts the registered tasks by activity, adds their tracker seed and
  // peer counts to the caller's counters and the idle ones to `inactive`,
  // and publishes the counts in the global information.
  void update_task_statistics(uint64_t& seed_sum, uint64_t& peer_sum, uint64_t& inactive);
  // The task_stat record and the "/PC/task_stat" line (the report cycle).
  void report_task_statistics();
  // Counts the container's on-demand tasks (tests replace it).
  using task_counter = uint64_t (*)();
  void set_ondemand_task_counter(task_counter counter) { m_ondemand_tasks = counter; }

  // --- pool registry ---
  // -1 when a pool with the same task hash is registered; a live task
  // switches to live mode and requests a re-rank.
  int32_t add_pool(CVmPeersPool* pool);
  // -1 when the pool's hash is not registered; a live task switches back to
  // on-demand mode, requests a re-rank and marks that live mode was left.
  int32_t remove_pool(CVmPeersPool* pool);
  int32_t register_pool(CVmPeersPool* pool) { return add_pool(pool); }
  int32_t unregister_pool(CVmPeersPool* pool) { return remove_pool(pool); }
  CVmPeersPool* find_peers_pool(const VM::peer& hash) const;
  void request_rerank() { m_rerank_requested.store(true); }
  void request_rate_recompute() { request_rerank(); }
  int32_t rate_per_peer() const { return m_rate_per_peer; }
  // With item 125 (read once) at 1: every pool's grid recomputes its tokens.
  void refresh_grid_tokens() override;

  // --- the dispatch pass ---
  void dispatch();
  // Whether the 3-second start delay from construction has passed.
  bool dispatch_started();
  // The start and pause pass over the ranked pools.
  void dld_limit();
  void schedule_unfinished_seeds(bool start);
  void report_single_task(int32_t pn, int32_t sn, int32_t app, int32_t age, int32_t energy, int32_t pri,
                          int32_t run);
  // Maximum upload peers by the measured upload rate, and the upload rate per
  // peer by the available maximum (or measured) upload rate.
  static uint32_t max_upload_peers_for_rate();
  static int32_t rate_per_peer_for_upload();
  // The two tables behind them: by the upload rate r, by the capacity c.
  static uint32_t max_upload_peers_for(uint32_t r);
  static int32_t rate_per_peer_for(uint32_t c);

  // --- views for callers and tests ---
  int32_t mode() const { return m_mode; }
  bool left_live() const { return m_left_live; }
  bool rerank_requested() const { return m_rerank_requested.load(); }
  const std::vector<CVmPeersPool*>& pools() const { return m_pools; }
  CVmTaskPri& task_pri() { return *m_task_pri; }

private:
  // One start and pause pass's running figures, carried from pool to pool in
  // ranking order (all start at 0 or false).
  struct DispatchPass {
    bool on_cellular = false;
    int32_t max_dld = 0;
    int32_t demand_bound = 0;
    int32_t seed_limit = 0;
    bool single_report = false; // this pass also sends the 300-second task report
    bool left_live = false;     // the first pass after live mode: every pool is weighed
    int32_t started_downloads = 0;
    int32_t running_seeds = 0;
    int32_t seeds_with_peers = 0;
    int64_t demand = 0;
    bool hold_dld = false;
    bool hold_seed = false;
    bool hold_up = false;
  };
  // The steps of dld_limit, in its order.
  DispatchPass begin_dispatch_pass();
  void give_way_to_live(CVmPeersPool& pool);
  // `st`: the pool's state as the pass found it.
  void start_or_pause_download(CVmPeersPool& pool, int32_t st, DispatchPass& pass);
  void start_or_pause_seed(CVmPeersPool& pool, int32_t st, int32_t peers, DispatchPass& pass);
  void tally_pool(CVmPeersPool& pool, int32_t p, int32_t s, DispatchPass& pass);

  bool cellular() const;
  // False when the pass must end: an odd-length priority text was taken.
  bool check_priority_config();

  std::unique_ptr<CVmTaskPri> m_task_pri;
  int32_t m_rate_per_peer = kInitialRatePerPeer;
  std::atomic<bool> m_rerank_requested{false};
  int64_t m_created_ms;
  int64_t m_start_delay_ms; // setting "task_dispatch_start_delay"; constant
  VM::timer m_report_timer;
  VM::timer m_rerank_timer;
  VM::timer m_ad_timer;
  VM::timer m_upload_info_timer;
  VM::timer m_single_report_timer;
  bool m_ad_limit_active = false;
  CVpAdRateLimit m_ad_limit;
  task_counter m_ondemand_tasks;
  // The upload peer count at the last upload-information log.
  int32_t m_last_upload_peer_count = -1;
  bool m_pri_seen = false;
  int64_t m_pri_check_ms;
  bool m_pri_loaded = false;
  bool m_dispatch_open = false;
  int32_t m_mode = kModeOnDemand;
  bool m_left_live = false;
  std::vector<CVmPeersPool*> m_pools;
  std::map<VM::peer, CVmPeersPool*> m_pools_by_hash;

  // Configuration read at first use (-1: not read yet).
  int32_t m_rerank_period_s = -1;
  int32_t m_report_period_s = -1;
  int32_t m_upload_info_period_s = -1;
  int32_t m_limit_task_rate_when_boot = -1;
  int32_t m_dld_peer_limit = -1;
  int32_t m_seed_limit = -1;
  int32_t m_seeds_with_peers_limit = -1; // setting "seeds_with_peers_limit", read at the first pass
};

// Makes the kernel's one dispatcher and registers it as the global rate limit
// (set_global_rate_limit); it lives until the process ends. Kernel start.
void create_global_rate_limit();
