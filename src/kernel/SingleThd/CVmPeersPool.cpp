/*
 * Runs the peers of one task. A net pass lets the held peers do their I/O, collects their counters
 * and a histogram of their rates, hands the counters to the grid when a dispatch is due, and then
 * reports progress. Addresses from trackers and configuration go into the candidate store, from
 * which connects are posted. Start, pause and stop move the pool state and tell the trackers
 * through hooks that may be unset. The manager may be null, so calls to it are guarded.
 */
#include "kernel/SingleThd/CVmPeersPool.h"

#include <algorithm>
#include <cstring>

#include "kernel/CVmGlobalRateLimit.h"
#include "kernel/CVmScopedElapsed.h"
#include "kernel/CVpGlobalInfo.h"
#include "kernel/LocalIO/VmTaskRecords.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "foundation/VmText.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmTime.h"
#include "kernel/session/task_peerinfo_t.h"
#include "plugin/Dump/VmConfigItems.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kPeersPoolDumpScheduling = 7;
constexpr int kPeersPoolDumpTaskDispatch = 11;
constexpr uint32_t kNetIoProbe = 25;
constexpr int32_t kNetIoThresholdMs = 200;
// In seconds, unlike the millisecond limits here; it is compared with elapsed().
constexpr double kScrapePeriodS = 600.0;
constexpr uint32_t kWaitStep = 300;
// A state of the grid's task, not of the pool: besides the started state it is the one in which
// tracker lists are accepted.
constexpr int32_t kTaskStateTakesLists = 1286;
constexpr uint32_t kBufferingPieces = 16;
constexpr uint16_t kLiveMediaServerMinPriority = 15;
constexpr int32_t kLiveMediaServersPerList = 3;

// The grid's dispatch pass (peer sets, finished pieces to the task, the
// task's progress) runs when more than this many ms have passed since the
// last one: the setting, read when a pool is made; a value outside 0..60000
// keeps the default.
int64_t dispatch_period_setting() {
  const long long v = VM::setting_int("task_dispatch_period_ms", CVmPeersPool::kDispatchPeriodMs);
  // 0 is a legal period: the pass then runs as soon as the timer shows more than 0 ms.
  return v >= 0 && v <= 60000 ? static_cast<int64_t>(v) : CVmPeersPool::kDispatchPeriodMs;
}

// The cast gives null when the global rate limiter is missing or of another type, so callers have
// to be ready for a null manager.
CVpTasksMgmt* manager_or_kernel(CVpTasksMgmt* manager) {
  return manager != nullptr ? manager : dynamic_cast<CVpTasksMgmt*>(get_global_rate_limit());
}

} // namespace

CVmPeersPool::CVmPeersPool(CVmPeerTaskInterface& grid, CVpTasksMgmt* manager, connect_poster poster)
    : m_candidates(std::move(poster)), m_grid(grid), m_manager(manager_or_kernel(manager)),
      m_dispatch_period_ms(dispatch_period_setting()) {
  // The manager receives a bare pointer to this pool, which the destructor has to take back.
  if (m_manager != nullptr) m_manager->add_pool(this);
  // Progress runs to 1000, so 370 gives tenth 3. Starting from the present tenth keeps progress
  // made earlier from being reported as new.
  m_reported_tenth = static_cast<int32_t>(m_grid.get_download_progress() / 100);
  m_candidates.set_task_hash(m_grid.get_pairid());
}

CVmPeersPool::~CVmPeersPool() {
  // Leaving the manager comes first, so that it no longer holds this pool while the members are
  // torn down.
  if (m_manager != nullptr) m_manager->remove_pool(this);
  // Peers still held go with the pool; their connections leave the count.
  for (const auto& [peer, link] : m_connection_links) count_connection(link, -1);
}

int32_t CVmPeersPool::join_manager() { return m_manager != nullptr ? m_manager->register_pool(this) : -1; }

int32_t CVmPeersPool::leave_manager() { return m_manager != nullptr ? m_manager->unregister_pool(this) : -1; }

// A complete task gets half the limit, rounded down: 80 becomes 40.
uint32_t CVmPeersPool::peer_limit() {
  const uint32_t limit = global_info().max_task_peers();
  return m_grid.get_download_progress() == 1000 ? limit / 2 : limit;
}

int32_t CVmPeersPool::tracker_rates(int32_t& first, int32_t& second) {
  // On -1 both outputs are left untouched.
  if (!m_rates_known) return -1;
  first = m_first_rate;
  second = m_second_rate;
  return 0;
}

int32_t CVmPeersPool::faster_suppliers_than_this(IVmPeer* peer) {
  // Counting starts one bucket above the peer's own, so peers in the same bucket do not count as
  // faster. For a rate in the top bucket or beyond, the start is capped at the bucket count and
  // the sum is 0. The histogram is the one from the last finished net pass.
  const uint32_t first = std::min<uint32_t>(peer->download_rate() / kRateBucketBytes + 1, kHistogramBuckets);
  int32_t total = 0;
  for (uint32_t i = first; i < static_cast<uint32_t>(kHistogramBuckets); ++i) total += m_rate_histogram[i];
  return total;
}

int32_t CVmPeersPool::connect_candidates(uint32_t count, uint32_t destination) {
  const int32_t posted = m_candidates.connect_candidates(count, destination);
  // This count goes back to 0 in stop_network, while the total below is left alone there.
  m_posted_connects += posted;
  m_connects_posted_total += static_cast<uint32_t>(posted);
  return posted;
}

int32_t CVmPeersPool::add_temp_peer(const peer_info& peer, int32_t source, int32_t priority) {
  // Marked before the store judges the address, so a refused candidate marks the event too.
  m_grid.mark_first_event(1);
  return m_candidates.add_temp_peer(peer, source, priority);
}

int32_t CVmPeersPool::net_pass() {
  exec_net_io(m_status, m_rate_histogram.data(), sizeof(m_rate_histogram));
  // Both counts are taken after the I/O, which may have retired peers.
  const int32_t candidates = candidate_count();
  const int32_t active = active_peer_count();
  // Candidates without a single active peer do not wait for the period, since the task has nobody
  // to exchange data with.
  if (m_grid.is_immediate_dispatch() || (candidates > 0 && active == 0) ||
      m_dispatch_timer.elapsed_ms() > m_dispatch_period_ms) {
    m_grid.dispatch(m_status);
    // Passed on after the dispatch so that the store sees the resulting peer count. It bases the
    // retry wait on that count and uses the progress to recognise a complete task.
    m_candidates.set_task_state(active_peer_count(), static_cast<int32_t>(m_grid.get_download_progress()));
    m_dispatch_timer.restart();
  }
  report_progress();
  return 0;
}

int32_t CVmPeersPool::exec_net_io(task::task_status& status, uint32_t* histogram, uint32_t histogram_bytes) {
  CVmScopedElapsed probe(kNetIoProbe, kNetIoThresholdMs);
  task::task_status counters;
  // Results are gathered in locals and copied out at the end, so a peer that asks for the
  // histogram during its run sees the previous pass in full, not a half-filled one.
  std::array<uint32_t, kHistogramBuckets> local{};
  const uint32_t cap_bytes = std::min<uint32_t>(histogram_bytes, sizeof(local));
  // The last bucket that fits the caller's buffer: 40 bytes hold 10 buckets, so it is 9. Below 4
  // bytes it is 0 and the subtraction cannot wrap.
  const uint32_t last_bucket = cap_bytes / 4 > 0 ? cap_bytes / 4 - 1 : 0;
  peer_kernel_info record;

  for (auto it = m_peers.begin(); it != m_peers.end();) {
    // This copy keeps the peer alive after its entry is erased, because retire_peer still needs
    // it.
    std::shared_ptr<IVmPeer> peer = *it;
    record = peer_kernel_info{};
    // The status is taken before the run, so a peer that fails in do_run is retired with the
    // figures it had until then.
    peer->get_status(record);
    const int32_t ran = peer->do_run(counters.counters, 32);
    if (ran < 0) {
      // Erasing yields the next position, which is why the loop header has no increment.
      it = m_peers.erase(it);
      retire_peer(*peer, record);
      continue;
    }
    // Rates above the histogram's range are gathered in the last bucket instead of being written
    // past the end.
    const uint32_t bucket = std::min<uint32_t>(peer->download_rate() / kRateBucketBytes, last_bucket);
    ++local[bucket];
    ++it;
  }

  if (m_peers.size() > 2 && m_grid.get_download_speed() > 1024) {
    const uint32_t window_start = m_grid.get_slide_window_start();
    // Near the start of the task, with the window below position 8, the line goes to log 413 at
    // most about once a second; later it goes to log 412 with a spacing of 8 seconds.
    const int log_id = window_start < 8 ? 413 : 412;
    const double spacing = window_start < 8 ? 1.0 : 8.0;
    if (m_log_timer.elapsed() > spacing) {
      m_log_timer.restart();
      CVpGlobalInfo& info = global_info();
      const std::string hash = m_grid.get_pairid().to_hex();
      if (log_enabled(log_id)) {
        log_write(log_id, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%|%9%|%10%", hash, m_grid.get_download_speed(),
                                     m_grid.get_peak_download_speed(), candidate_count(), active_peer_count(),
                                     m_grid.get_unchoke_peer_count(), m_grid.playpos_approach_downloadpos(0) ? 1 : 0,
                                     m_grid.get_task_down_token(), info.download_rate_limit(),
                                     info.get_speed_limit_type()));
      }
      if (dump_enabled(kPeersPoolDumpScheduling)) {
        dump_write(
            kPeersPoolDumpScheduling,
            VM::format(
                "exec net io|hashid=%1%|task_rate=%2%|peers_size=%3%|unchoke_peer_size=%4%|"
                "max_download_peer_count=%5%|playpos_approach_downloadpos=%6%|task_down_token=%7%|"
                "global_down_token=%8%|limit_type=%9%|tmp_peer_count=%10%|",
                hash, m_grid.get_download_speed(), active_peer_count(),
                m_grid.get_unchoke_peer_count(), m_grid.get_dynamic_max_download_peer_count(),
                m_grid.playpos_approach_downloadpos(0) ? 1 : 0, m_grid.get_task_down_token(),
                info.download_rate_limit(), info.get_speed_limit_type(), candidate_count()));
      }
    }
  }

  // Copies no more than the caller's buffer holds. The status is replaced, not added to, so it
  // covers this pass alone.
  std::memcpy(histogram, local.data(), cap_bytes);
  status = counters;
  return 0;
}

bool CVmPeersPool::remove_peer(IVmPeer* peer) {
  auto it = std::find_if(m_peers.begin(), m_peers.end(),
                         [peer](const std::shared_ptr<IVmPeer>& p) { return p.get() == peer; });
  if (it == m_peers.end()) return false;
  // Holds the peer through the erase, since release works on it after the list has let go of it.
  std::shared_ptr<IVmPeer> held = *it;
  m_peers.erase(it);
  release(*held);
  return true;
}

int32_t CVmPeersPool::start(bool announce, bool upload_only) {
  const std::string hash = m_grid.get_pairid().to_hex();
  const std::wstring path = m_grid.get_file_path();
  if (log_enabled(419)) log_write(419, VM::format("%1%|%2%|%3%", kStateStarted, hash, path));
  m_candidates.add_configured_peers();
  m_candidates.add_saved_media_server();
  if (dump_enabled(kPeersPoolDumpTaskDispatch)) {
    dump_write(kPeersPoolDumpTaskDispatch,
               VM::format("task starts|%1%|%2%|", path, local_time_string()));
  }
  if (log_enabled(401)) log_write(401, VM::format("%1%|%2%", hash, path));
  const uint32_t progress = m_grid.get_download_progress();
  // A complete task skips this block unless its small file state is 0; an upload-only start skips
  // it in any case.
  if (!upload_only && (progress != 1000 || m_grid.get_small_file_state(0) == 0)) {
    // The limit applies while a gap remains in the first 16 pieces: a first missing piece of 15
    // sets the token, 16 does not.
    if (m_grid.if_limit_rate_in_buffering_stage() && m_grid.first_missing_from(0) < kBufferingPieces) {
      const uint32_t speed_class = global_info().download_speed_class();
      m_grid.set_task_token(speed_class, true);
      if (dump_enabled(kPeersPoolDumpScheduling)) {
        dump_write(kPeersPoolDumpScheduling,
                   VM::format("[limit download rate]limit code token when announce|rate=%1%|",
                              speed_class));
      }
    }
    if (announce) {
      // The task tracker and the tuner are given the raw hash bytes, not the hex text used in the
      // logs.
      const std::string raw = raw_hash();
      if (m_trackers.task_tracker_announce) m_trackers.task_tracker_announce(raw);
      if (m_trackers.tuner_add_task)
        m_trackers.tuner_add_task(raw, m_grid.get_task_type() == task::kLive ? 1 : 0);
      if (dump_enabled(kPeersPoolDumpTaskDispatch)) {
        dump_write(kPeersPoolDumpTaskDispatch,
                   VM::format("task announce|%1%|%2%|", path, local_time_string()));
      }
    }
  }
  m_grid.fetch_heads_at_start();
  report_to_peer_tracker(progress);
  // An upload-only start changes the pool's state without passing it to the grid, so the grid's
  // task state stays as it was. Tracker lists are judged by that grid state.
  set_pool_state(kStateStarted, !upload_only);
  m_grid.set_upload_only(upload_only);
  return 0;
}

int32_t CVmPeersPool::pause() {
  const int32_t type = m_grid.get_task_type();
  // Tasks of these two types keep running: the call reports success and changes nothing.
  if (type == task::kBoot || type == task::kVirtualPreload) return 0;
  if (log_enabled(419)) {
    log_write(419, VM::format("%1%|%2%|%3%", kStatePaused, m_grid.get_pairid().to_hex(), m_grid.get_file_path()));
  }
  stop_network();
  set_pool_state(kStatePaused, true);
  return 0;
}

int32_t CVmPeersPool::stop() {
  if (log_enabled(419)) {
    log_write(419, VM::format("%1%|%2%|%3%", kStateStopped, m_grid.get_pairid().to_hex(), m_grid.get_file_path()));
  }
  if (m_state == kStateStopped || m_state == kStateStoppedToo) return 0;
  // A paused pool has already been through stop_network, so the trackers are not told a second
  // time.
  if (m_state != kStatePaused) {
    stop_network();
    m_grid.clear_heads();
  }
  set_pool_state(kStateStopped, true);
  return 0;
}

int32_t CVmPeersPool::stop_network() {
  // Queued connects are dropped and their count zeroed before the peers are cleared, so the task
  // does not leave requests waiting behind it.
  m_candidates.drop_queued_connects();
  m_posted_connects = 0;
  clear();
  const std::string raw = raw_hash();
  if (m_trackers.task_tracker_stop) m_trackers.task_tracker_stop(raw);
  if (m_trackers.tuner_remove_task) m_trackers.tuner_remove_task(raw);
  if (m_trackers.peer_tracker_remove_task) m_trackers.peer_tracker_remove_task(m_grid.get_pairid());
  if (dump_enabled(kPeersPoolDumpTaskDispatch)) {
    dump_write(
        kPeersPoolDumpTaskDispatch,
        VM::format("[ptv remove]|%1%|%2%|", m_grid.get_file_path(), m_grid.get_pairid().to_hex()));
  }
  return 0;
}

// Narrower than stop_network: queued connects, the peer tracker's entry and the pool state are
// left as they are.
int32_t CVmPeersPool::remove_task() {
  const std::string raw = raw_hash();
  if (m_trackers.task_tracker_stop) m_trackers.task_tracker_stop(raw);
  if (m_trackers.tuner_remove_task) m_trackers.tuner_remove_task(raw);
  clear();
  return 0;
}

int32_t CVmPeersPool::on_tracker_peer_list(std::unique_ptr<task_peerinfo_t> list) {
  // The list is owned here and freed on return, also when it is ignored. Ignoring it counts as
  // success.
  if (list == nullptr || CVmPeerNodeMgmt::force_peer_only()) return 0;
  if (dump_enabled(kPeersPoolDumpScheduling)) {
    dump_write(kPeersPoolDumpScheduling,
               VM::format("[kernel]tracker return peerlist|size=%1%|hash=%2%|", list->peers.size(),
                          m_grid.get_pairid().to_hex()));
  }
  const int32_t state = m_grid.get_task_state();
  if (state != kStateStarted && state != kTaskStateTakesLists) return 0;
  const bool live = m_grid.get_task_type() == task::kLive;
  // The list's group flag becomes the source of its peers and the group rank their priority.
  const int32_t source = static_cast<int32_t>(list->group_flag);
  const int32_t priority = list->group_rank;
  int32_t media_servers = 0;
  for (const peer_info& peer : list->peers) {
    if (live && peer.peer_is_super_node()) {
      // In a live task, a list of rank 20 with five media servers adds the first three, and one of
      // rank 10 adds none. Normal peers in the list are not affected, and the count starts again
      // with the next list.
      if (list->group_rank < kLiveMediaServerMinPriority || media_servers >= kLiveMediaServersPerList) continue;
      ++media_servers;
    }
    add_temp_peer(peer, source, priority);
  }
  // The rates are taken over even when the list holds no peers.
  set_rate_hint(static_cast<int32_t>(list->rate_sum), static_cast<int32_t>(list->first_rate));
  return 0;
}

std::string CVmPeersPool::raw_hash() {
  const VM::peer hash = m_grid.get_pairid();
  // The length is passed explicitly because the hash may contain zero bytes, at which a plain C
  // string would end.
  return std::string(reinterpret_cast<const char*>(hash.data()), VM::peer::size());
}

void CVmPeersPool::report_to_peer_tracker(uint32_t progress) {
  if (global_info().net_type() == kNetMobile || !m_trackers.peer_tracker_report_task) return;
  ptv::task_info task;
  task.hash = m_grid.get_pairid();
  // Progress goes up to 1000 and so fits in 16 bits.
  task.progress = static_cast<uint16_t>(progress);
  m_trackers.peer_tracker_report_task(task);
}

void CVmPeersPool::set_pool_state(int32_t state, bool notify) {
  if (log_enabled(143)) {
    // Logged before the assignment so that the line shows both the old and the new state.
    log_write(143, VM::format("%1%|%2%|%3%|%4%", m_grid.get_pairid().to_hex(), m_state, state, notify ? 1 : 0));
  }
  m_state = state;
  if (notify) m_grid.set_task_state(state);
}

bool CVmPeersPool::scrape(bool force) {
  // A forced scrape leaves the timer alone, so the periodic one keeps its schedule.
  if (!force) {
    if (m_scrape_timer.elapsed() <= kScrapePeriodS) return false;
    m_scrape_timer.restart();
  }
  if (m_trackers.task_tracker_scrape) m_trackers.task_tracker_scrape(raw_hash());
  return true;
}

void CVmPeersPool::report_progress() {
  if (m_reported_tenth >= 10) return;
  const uint32_t progress = m_grid.get_download_progress();
  if (static_cast<int32_t>(progress / 100) <= m_reported_tenth) return;
  report_to_peer_tracker(progress);
  if (dump_enabled(kPeersPoolDumpTaskDispatch)) {
    dump_write(
        kPeersPoolDumpTaskDispatch,
        VM::format("[ptv report]|%1%|%2%|", m_grid.get_file_path(), m_grid.get_pairid().to_hex()));
  }
  // Goes up by one for a report, even after a larger jump. From tenth 2 with progress at 530,
  // three successive passes report, and each sends the progress current at that time.
  ++m_reported_tenth;
}

int32_t CVmPeersPool::set_rate_hint(int32_t first, int32_t second) {
  // A first rate below the second is refused, but a zero in either place counts as unknown and
  // passes.
  if (first < second && first != 0 && second != 0) return -1;
  m_rates_known = true;
  m_rates_missing = false;
  bool recompute = false;
  if (m_first_rate == 0) {
    m_first_rate = first;
    recompute = true;
  } else {
    // Later values move the rate halfway: 100 followed by 200 gives 150. Integer division drops
    // the rest, so 101 after 100 leaves it at 100.
    m_first_rate = m_first_rate + (first - m_first_rate) / 2;
  }
  if (m_second_rate == 0) {
    m_second_rate = second;
    recompute = true;
  } else {
    m_second_rate = m_second_rate + (second - m_second_rate) / 2;
  }
  // A new ranking is requested when a rate was still 0 on entry; shifts of a known rate do not
  // trigger one.
  if (recompute && m_manager != nullptr) m_manager->request_rerank();
  return 0;
}

void CVmPeersPool::mark_rate_missing() {
  // A rate of 0 counts as missing only while no hint has been accepted.
  if (m_first_rate < 0 || (m_first_rate == 0 && !m_rates_known)) m_rates_missing = true;
}

void CVmPeersPool::enter_wait_bucket(uint32_t value, int32_t& bucket) {
  // The caller keeps its bucket number between calls. Leaving the old bucket first means it is
  // counted once; a number out of range, such as -1, means it was not counted yet.
  if (bucket >= 0 && bucket < kWaitBuckets) --m_wait_histogram[static_cast<size_t>(bucket)];
  // Steps are 300 wide, so 650 goes into bucket 2; large values share the last bucket.
  bucket = static_cast<int32_t>(std::min<uint32_t>(value / kWaitStep, kWaitBuckets - 1));
  ++m_wait_histogram[static_cast<size_t>(bucket)];
}

int32_t CVmPeersPool::count_waits_below(uint32_t value) const {
  // Whole buckets below the value's own are summed: 650 covers buckets 0 and 1, that is waits
  // under 600, and leaves out those from 600 to 649. The last bucket is not included for any
  // value.
  const uint32_t end = std::min<uint32_t>(value / kWaitStep, kWaitBuckets - 1);
  int32_t total = 0;
  for (uint32_t i = 0; i < end; ++i) total += m_wait_histogram[i];
  return total;
}
