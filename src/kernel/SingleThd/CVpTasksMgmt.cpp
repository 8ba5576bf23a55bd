#include "kernel/SingleThd/CVpTasksMgmt.h"

#include <algorithm>
#include <cstdio>

#include "kernel/CVPTokenBucket.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/Task/CVmTaskContainer.h"
#include "kernel/Task/ITaskForApp.h"
#include "kernel/Task/VmTaskReport.h"
#include "kernel/Task/VmTaskType.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "foundation/VmText.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

// The rate per peer in bytes/s under a high or no upload cap: the setting,
// read at each computation; a value outside 51200..2147483647 keeps the
// default.
int32_t open_rate_per_peer() {
  const long long v = VM::setting_int("upload_rate_per_peer", CVpTasksMgmt::kOpenRatePerPeer);
  return v >= 51200 && v <= 2147483647LL ? static_cast<int32_t>(v) : CVpTasksMgmt::kOpenRatePerPeer;
}

// The start delay in ms: the setting, read when a dispatcher is made; a value
// outside 0..60000 keeps the default.
int64_t start_delay_setting() {
  const long long v = VM::setting_int("task_dispatch_start_delay", CVpTasksMgmt::kStartDelayMs);
  return v >= 0 && v <= 60000 ? static_cast<int64_t>(v) : CVpTasksMgmt::kStartDelayMs;
}

// The number of finished tasks with swarm peers kept started: the setting,
// read at a dispatcher's first start and pause pass; a value outside
// 1..1000000 keeps the default.
int32_t seeds_with_peers_setting() {
  const long long v = VM::setting_int("seeds_with_peers_limit", CVpTasksMgmt::kSeedsWithPeersLimit);
  return v >= 1 && v <= 1000000 ? static_cast<int32_t>(v) : CVpTasksMgmt::kSeedsWithPeersLimit;
}

constexpr int kDumpTaskDispatch = 11;
constexpr int kDumpLive = 26;
// How much each download slot beyond two widens the bound of item 88
// (config_item::kDldPeerLimit).
constexpr int32_t kDemandPerExtraDownload = 5120;
constexpr int32_t kAppDownloading = 1;
constexpr int32_t kAppPlaying = 2;
constexpr int32_t kAppFinished = 3;
constexpr double kSingleReportPeriodS = 300.0;
constexpr double kAdRecoveryS = 5.0;
// The kernel upload rate (33792 B/s) at which a refusal after a grant is
// logged (log 750), once per grant; the bucket holds rates in whole thousands.
constexpr uint64_t kLoggedUploadRate = 33792 / 1000 * 1000;
constexpr int kLogUploadRefused = 750;

// Set by every upload that all three buckets granted; cleared when the
// refusal after it is logged. Touched on the kernel thread-pool thread only.
bool s_upload_granted = false;

uint64_t container_ondemand_tasks() {
  uint64_t n = 0;
  for (const auto& task : CVmTaskContainer::instance().list_tasks()) {
    const int32_t type = task->get_task_type() & 0xFF;
    if (type == task::kEntity || type == task::kVirtual) ++n;
  }
  return n;
}

int32_t read_once(int32_t& slot, const config_item::IntItem& item) {
  if (slot < 0) slot = config_get_int(item);
  return slot;
}

std::string name_of(CVmPeersPool& pool) { return VM::format("%1%", pool.grid().get_file_path()); }

// Highest run priority first.
bool compare_run_priority(CVmPeersPool* a, CVmPeersPool* b) {
  return a->get_run_priority() > b->get_run_priority();
}

bool is_pool_and_task_running(CVmPeersPool& pool) {
  return pool.get_pool_state() == CVmPeersPool::kStateStarted &&
         pool.grid().get_task_state() == CVmPeersPool::kStateStarted;
}

bool is_pool_and_task_paused(CVmPeersPool& pool) {
  return pool.get_pool_state() == CVmPeersPool::kStatePaused &&
         pool.grid().get_task_state() == CVmPeersPool::kStatePaused;
}

void dump_task(const char* what, CVmPeersPool& pool) {
  if (!dump_enabled(kDumpTaskDispatch)) return;
  dump_write(kDumpTaskDispatch, VM::format(std::string(what) + "|name=%1%|hash=%2%|", name_of(pool),
                                           pool.grid().get_pairid().to_hex()));
}

} // namespace

CVpTasksMgmt::CVpTasksMgmt()
    : m_task_pri(std::make_unique<CVmTaskPri>()), m_created_ms(now_ms()), m_start_delay_ms(start_delay_setting()), m_ondemand_tasks(&container_ondemand_tasks),
      m_pri_check_ms(m_created_ms) {}

CVpTasksMgmt::~CVpTasksMgmt() = default;

// --- tokens ---

uint64_t CVpTasksMgmt::consume_download(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) {
  CVpGlobalInfo& info = global_info();
  if (info.consume_download_tokens(bytes) != bytes) return 0;
  if (task.consume(bytes) != bytes) {
    info.refund_download_tokens(bytes);
    return 0;
  }
  if (peer.consume(bytes) != bytes) {
    task.refund(bytes);
    info.refund_download_tokens(bytes);
    return 0;
  }
  return bytes;
}

void CVpTasksMgmt::refund_download(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) {
  peer.refund(bytes);
  task.refund(bytes);
  global_info().refund_download_tokens(bytes);
}

uint64_t CVpTasksMgmt::consume_upload(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) {
  CVpGlobalInfo& info = global_info();
  if (info.consume_upload_tokens(bytes) != bytes) {
    const CVpGlobalInfo::BucketState kernel = info.upload_bucket_state();
    if (s_upload_granted && kernel.rate == kLoggedUploadRate) {
      if (log_enabled(kLogUploadRefused)) {
        log_write(kLogUploadRefused, VM::format("%1%|%2%|%3%|%4%", 1, kernel.rate, kernel.capacity, kernel.tokens));
      }
      s_upload_granted = false;
    }
    return 0;
  }
  if (task.consume(bytes) != bytes) {
    info.refund_upload_tokens(bytes);
    return 0;
  }
  if (peer.consume(bytes) != bytes) {
    task.refund(bytes);
    info.refund_upload_tokens(bytes);
    return 0;
  }
  s_upload_granted = true;
  return bytes;
}

void CVpTasksMgmt::refund_upload(CVPTokenBucket& peer, CVPTokenBucket& task, uint64_t bytes) {
  global_info().refund_upload_tokens(bytes);
  task.refund(bytes);
  peer.refund(bytes);
}

void CVpTasksMgmt::limit_rates_for_ad() {
  m_ad_limit.limit();
  m_ad_timer.restart();
  m_ad_limit_active = true;
}

void CVpTasksMgmt::check_ad_recovery() {
  if (!m_ad_limit_active || m_ad_timer.elapsed() <= kAdRecoveryS) return;
  m_ad_limit.recover();
  m_ad_limit_active = false;
}

// --- registry ---

int32_t CVpTasksMgmt::add_pool(CVmPeersPool* pool) {
  const VM::peer hash = pool->grid().get_pairid();
  if (m_pools_by_hash.count(hash) != 0) return -1;
  if (pool->grid().get_task_type() == task::kLive) {
    m_mode = kModeLive;
    request_rerank();
  }
  m_pools.push_back(pool);
  m_pools_by_hash.emplace(hash, pool);
  return 0;
}

int32_t CVpTasksMgmt::remove_pool(CVmPeersPool* pool) {
  auto found = m_pools_by_hash.find(pool->grid().get_pairid());
  // A refused duplicate leaving must not unregister the pool that holds
  // the hash.
  if (found == m_pools_by_hash.end() || found->second != pool) return -1;
  if (pool->grid().get_task_type() == task::kLive) {
    if (dump_enabled(kDumpLive)) dump_write(kDumpLive, "change to vod mode|");
    m_mode = kModeOnDemand;
    request_rerank();
    m_left_live = true;
  }
  auto in_list = std::find(m_pools.begin(), m_pools.end(), found->second);
  if (in_list != m_pools.end()) m_pools.erase(in_list);
  m_pools_by_hash.erase(found);
  return 0;
}

CVmPeersPool* CVpTasksMgmt::find_peers_pool(const VM::peer& hash) const {
  auto found = m_pools_by_hash.find(hash);
  return found == m_pools_by_hash.end() ? nullptr : found->second;
}

void CVpTasksMgmt::refresh_grid_tokens() {
  if (read_once(m_limit_task_rate_when_boot, config_item::kLimitTaskRateWhenBoot) != 1) return;
  for (CVmPeersPool* pool : m_pools) pool->recover_download_rate();
}

// --- the pass ---

bool CVpTasksMgmt::dispatch_started() {
  if (m_dispatch_open) return true;
  if (now_ms() < m_created_ms + m_start_delay_ms) return false;
  m_dispatch_open = true;
  return true;
}

bool CVpTasksMgmt::check_priority_config() {
  const int64_t now = now_ms();
  if (m_pri_seen && static_cast<uint64_t>(now - m_pri_check_ms) <= static_cast<uint64_t>(kPriCheckPeriodMs)) {
    return true;
  }
  m_pri_check_ms = now;
  m_pri_seen = true;
  if (m_pri_loaded) return true;
  const std::wstring text = config_get_wstring(config_item::kStrParam);
  if (text.empty()) return true;
  m_pri_loaded = true;
  // An odd-length text is never decoded; the flag above keeps it from being
  // tried again in this process.
  if (text.size() % 2 != 0) return false;
  m_task_pri->load_priority_table(hex_to_bytes_wide(text));
  return true;
}

void CVpTasksMgmt::dispatch() {
  CVmScopedElapsed probe(12, 200);
  if (!check_priority_config()) return;
  if (!dispatch_started()) return;
  check_ad_recovery();

  if (m_rerank_timer.elapsed() > read_once(m_rerank_period_s, config_item::kTaskDispatchInterval) ||
      m_rerank_requested.load()) {
    m_rerank_requested.store(false);
    for (CVmPeersPool* pool : m_pools) m_task_pri->set_pri(*pool);
    std::stable_sort(m_pools.begin(), m_pools.end(), compare_run_priority);
    dld_limit();
    const uint32_t max_upload = max_upload_peers_for_rate();
    global_info().set_max_upload_peer_count(max_upload);
    m_rate_per_peer = rate_per_peer_for_upload();
    m_rerank_timer.restart();
    if (dump_enabled(kDumpTaskDispatch)) {
      dump_write(kDumpTaskDispatch,
                 VM::format("[taskdispatch]|max_upload%1%|rate_perpeer%2%|", max_upload, m_rate_per_peer));
    }
  }

  if (m_report_timer.elapsed() > read_once(m_report_period_s, config_item::kTaskStateReportInterval)) {
    report_task_statistics();
    m_report_timer.restart();
  }

  bool upload_info = false;
  if (m_upload_info_timer.elapsed() > read_once(m_upload_info_period_s, config_item::kPeerimTimeOut)) {
    m_upload_info_timer.restart();
    upload_info = true;
    uint64_t seeds = 0, peers = 0, inactive = 0;
    update_task_statistics(seeds, peers, inactive);
    global_info().set_task_stat_updating(true);
  }

  {
    CVmScopedElapsed net_probe(24, 200);
    // A pass may register or remove pools (a task finishing); walk a copy.
    const std::vector<CVmPeersPool*> pools = m_pools;
    for (CVmPeersPool* pool : pools) {
      if (find_peers_pool(pool->grid().get_pairid()) == pool) pool->net_pass();
    }
  }
  if (upload_info) global_info().set_task_stat_updating(false);
}

uint32_t CVpTasksMgmt::max_upload_peers_for_rate() {
  return max_upload_peers_for(static_cast<uint32_t>(global_info().upload_rate()));
}

uint32_t CVpTasksMgmt::max_upload_peers_for(uint32_t r) {
  if (r < 102400) return 10;
  if (r < 153600) return 15;
  if (r < 204800) return 20;
  if (r < 256000) return 25;
  if (r < 307200) return 30;
  return 40;
}

int32_t CVpTasksMgmt::rate_per_peer_for_upload() {
  CVpGlobalInfo& info = global_info();
  uint32_t c = info.available_max_uprate();
  if (c == 0) c = static_cast<uint32_t>(info.upload_rate());
  return rate_per_peer_for(c);
}

int32_t CVpTasksMgmt::rate_per_peer_for(uint32_t c) {
  if (c < 30720) return 30720;
  if (c < 40960) return 40960;
  if (c < 51200) return 51200;
  return open_rate_per_peer();
}

bool CVpTasksMgmt::cellular() const { return global_info().net_type() == kNetMobile; }

// --- start and pause ---

// The pass walks the pools from the highest run priority down. What a pool
// may do depends on the pools ranked above it: the download slots they
// took, the swarm demand they added and the holds their keys set. Those
// running figures live in `DispatchPass`; each step below reads and moves
// them for one pool.
void CVpTasksMgmt::dld_limit() {
  DispatchPass pass = begin_dispatch_pass();
  for (CVmPeersPool* pool : m_pools) {
    if (m_mode == kModeLive) {
      give_way_to_live(*pool);
      continue;
    }
    const int32_t st = pool->get_pool_state();
    if (st != CVmPeersPool::kStateStarted && st != CVmPeersPool::kStatePaused) continue;
    const CVpPriKey& key = *pool->get_task_pri();
    int32_t p = 0;
    int32_t s = 0;
    if (pool->tracker_rates(p, s) == -1) {
      // No tracker answer yet: the pool adds nothing to the sums and holds,
      // unless it plays (a film on screen must not wait for a tracker) or
      // live mode was just left (every pool is weighed again).
      p = s = 0;
      if (key.app == kAppFinished) pool->request_scrape(false);
      if (key.app != kAppPlaying && !pass.left_live) continue;
    }
    if (key.app == kAppDownloading || key.app == kAppPlaying) {
      start_or_pause_download(*pool, st, pass);
    } else if (key.app == kAppFinished) {
      start_or_pause_seed(*pool, st, p, pass);
    }
    tally_pool(*pool, p, s, pass);
  }
  // Unfinished tasks seed what they have only while no finished task seeds,
  // and stop seeding while a higher-ranked task holds seeds back.
  if (pass.running_seeds == 0 && !pass.hold_seed) {
    schedule_unfinished_seeds(true);
  } else if (pass.hold_seed) {
    schedule_unfinished_seeds(false);
  }
}

CVpTasksMgmt::DispatchPass CVpTasksMgmt::begin_dispatch_pass() {
  DispatchPass pass;
  pass.on_cellular = cellular();
  pass.max_dld = static_cast<int32_t>(global_info().max_download_tasks());
  // Two download tasks share item 88's swarm demand; each slot beyond two
  // widens the budget by kDemandPerExtraDownload.
  pass.demand_bound = read_once(m_dld_peer_limit, config_item::kDldPeerLimit) +
                      (pass.max_dld - 2) * kDemandPerExtraDownload;
  pass.seed_limit = read_once(m_seed_limit, config_item::kSeedLimit);
  if (m_seeds_with_peers_limit < 0) m_seeds_with_peers_limit = seeds_with_peers_setting();
  if (dump_enabled(kDumpTaskDispatch)) dump_write(kDumpTaskDispatch, VM::format("[dld_limit]|%1%|", pass.max_dld));
  if (m_single_report_timer.elapsed() >= kSingleReportPeriodS) {
    pass.single_report = true;
    m_single_report_timer.restart();
    if (dump_enabled(kDumpTaskDispatch)) dump_write(kDumpTaskDispatch, "tigger single task report|");
  }
  pass.left_live = m_left_live;
  m_left_live = false;
  return pass;
}

// In live mode the channel takes the network: on-demand tasks that run are
// paused, and nothing else is weighed.
void CVpTasksMgmt::give_way_to_live(CVmPeersPool& pool) {
  if (dump_enabled(kDumpLive)) dump_write(kDumpLive, "live mode |");
  const int32_t type = pool.grid().get_task_type();
  if ((type == task::kEntity || type == task::kVirtual) && pool.get_pool_state() == CVmPeersPool::kStateStarted)
    pool.pause_task();
}

// A download gets a slot while slots are left and the demand of the pools
// ranked above it is under the bound (the first download whatever the
// demand); otherwise it rests, but a playing task is never paused here.
void CVpTasksMgmt::start_or_pause_download(CVmPeersPool& pool, int32_t st, DispatchPass& pass) {
  const bool app_playing = pool.get_task_pri()->app == kAppPlaying;
  if (!pass.hold_dld && pass.started_downloads < pass.max_dld &&
      (pass.demand < pass.demand_bound || pass.started_downloads == 0)) {
    if (is_pool_and_task_paused(pool) ||
        (st == CVmPeersPool::kStateStarted && pool.grid().get_task_state() == CVmPeersPool::kStatePaused)) {
      pool.start_task(true, false);
      dump_task("start a task", pool);
    }
  } else if (is_pool_and_task_running(pool) && !app_playing) {
    pool.pause_task();
    dump_task("pause a task", pool);
  }
  if (is_pool_and_task_running(pool)) {
    ++pass.started_downloads;
    if (dump_enabled(kDumpTaskDispatch)) {
      dump_write(kDumpTaskDispatch, VM::format("dld num|num=%1%|", pass.started_downloads));
    }
  }
}

// A finished task seeds while seeding is not held, the demand is under the
// bound, the seed limit is not reached and the device is not on the mobile
// network; past the limit of finished tasks with peers it is stopped.
void CVpTasksMgmt::start_or_pause_seed(CVmPeersPool& pool, int32_t st, int32_t peers, DispatchPass& pass) {
  if (!pass.hold_seed && pass.demand < pass.demand_bound && pass.running_seeds < pass.seed_limit &&
      !pass.on_cellular) {
    if (st == CVmPeersPool::kStatePaused) pool.start_task(true, false);
  } else if (st == CVmPeersPool::kStateStarted) {
    if (!pass.hold_seed && log_enabled(504)) {
      log_write(504, VM::format("%1%|%2%|%3%|%4%", pass.demand, pass.demand_bound, pass.running_seeds,
                                pool.upload_peer_count()));
    }
    pool.pause_task();
  }
  if (pass.seeds_with_peers >= m_seeds_with_peers_limit) pool.stop_task();
  if (pool.get_pool_state() == CVmPeersPool::kStateStarted) ++pass.running_seeds;
  if (peers > 0) ++pass.seeds_with_peers;
}

// What every weighed pool leaves to those ranked below it: its swarm demand
// and its key's holds; it may upload only when no pool above holds uploads.
// Then the 300-second report and the pass's dump and log lines.
void CVpTasksMgmt::tally_pool(CVmPeersPool& pool, int32_t p, int32_t s, DispatchPass& pass) {
  CVpPriKey& key = *pool.get_task_pri();
  key.upload_allowed = !pass.hold_up;
  if (p >= s) pass.demand += p - s;
  pass.hold_dld = pass.hold_dld || key.pause_dld;
  pass.hold_seed = pass.hold_seed || key.pause_seed;
  pass.hold_up = pass.hold_up || key.hold_upload;
  if (pass.single_report) report_single_task(p, s, key.app, key.age, key.energy, key.pri, key.run_pri);
  if (!dump_enabled(kDumpTaskDispatch) && !log_enabled(503)) return;
  CVmPeerTaskInterface& grid = pool.grid();
  const std::string name = name_of(pool);
  if (dump_enabled(kDumpTaskDispatch)) {
    dump_write(kDumpTaskDispatch,
               VM::format("[taskstatus]info%1%|st%2%|pn%3%|sn%4%|app%5%|age%6%|pri%7%|pd%8%|ps%9%|hu%10%|"
                          "rp%11%|uprate%12%|downrate%13%|uppeer%14%|downpeer%15%|maxdld%16%|proge%17%|",
                          name, grid.get_task_state(), p, s, key.app, key.age, key.pri, key.pause_dld,
                          key.pause_seed, key.hold_upload, key.run_pri, grid.get_upload_speed(),
                          grid.get_download_speed(), grid.get_upload_peer_count(), grid.get_unchoke_peer_count(),
                          grid.get_max_download_peer_count(), grid.get_download_progress()));
  }
  if (log_enabled(503)) {
    log_write(503, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%|%9%|%10%|%11%|%12%|%13%|%14%|%15%|%16%|%17%|%18%",
                              name, grid.get_pairid().to_hex(), grid.get_task_state(), p, s, key.app, key.age,
                              key.pri, key.pause_dld, key.pause_seed, key.hold_upload, key.run_pri,
                              grid.get_upload_speed(), grid.get_download_speed(), grid.get_upload_peer_count(),
                              grid.get_unchoke_peer_count(), grid.get_max_download_peer_count(),
                              grid.get_download_progress()));
  }
}

void CVpTasksMgmt::schedule_unfinished_seeds(bool start) {
  const int32_t seed_limit = read_once(m_seed_limit, config_item::kSeedLimit);
  const bool on_cellular = cellular();
  int32_t started = 0;
  for (CVmPeersPool* pool : m_pools) {
    const int32_t st = pool->get_pool_state();
    const int32_t task_state = pool->grid().get_task_state();
    if (!start || on_cellular) {
      if (st == CVmPeersPool::kStateStarted && task_state == CVmPeersPool::kStateStopped) {
        pool->stop_task();
        dump_task("stop a unfinished task seed", *pool);
      } else if (st == CVmPeersPool::kStateStarted && task_state == CVmPeersPool::kStatePaused) {
        pool->pause_task();
        dump_task("pause a unfinished task seed", *pool);
      }
      continue;
    }
    const uint32_t progress = pool->grid().get_download_progress();
    int32_t p = 0;
    int32_t s = 0;
    const int32_t r = pool->tracker_rates(p, s);
    if (progress >= 300 && progress < 1000 &&
        (st == CVmPeersPool::kStateStopped || st == CVmPeersPool::kStatePaused) && r != -1) {
      pool->start_task(true, true);
      ++started;
      dump_task("start a unfinished task seed", *pool);
    }
    if (started >= seed_limit) {
      if (dump_enabled(kDumpTaskDispatch)) dump_write(kDumpTaskDispatch, "unfinished task seed number enough|");
      break;
    }
  }
}

void CVpTasksMgmt::report_single_task(int32_t pn, int32_t sn, int32_t app, int32_t age, int32_t energy,
                                      int32_t pri, int32_t run) {
  if (dump_enabled(kDumpTaskDispatch)) dump_write(kDumpTaskDispatch, "report single task info|");
  char text[1024];
  std::snprintf(text, sizeof(text), "dt=task_info&pn=%d&sn=%d&app=%d&age=%d&ene=%d&pri=%d&run=%d", pn, sn, app, age,
                energy, pri, run);
  task_report_record(text);
}

void create_global_rate_limit() { set_global_rate_limit(new CVpTasksMgmt()); }
