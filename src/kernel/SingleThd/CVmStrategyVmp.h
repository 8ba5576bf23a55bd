#pragma once
// CVmStrategyVmp: the peer strategy of on-demand tasks (every task type but
// live). Per peer it decides admission (evaluate_peer: the last free upload
// slot of the process is kept for peers that hold little of the task) and
// whether to download from it (check_if_download). On every dispatch pass
// (build_download_peers) it steers the task's media servers at most once in
// 11 s, reviews the peers at most once in 10 s (closes peers with nothing to
// give and surplus idle ones, records good peers for peer exchange, trims
// upload peers, drops slow download peers and pulls in more) and connects new
// candidates.
//
// The need rate (below it a task is short of data) and the sufficient rate
// (above it a task gives media servers up) are process-wide: the last task
// whose play rate or status changed sets them for every on-demand task. The
// supplier and consumer lists of good peers are process-wide as well.
//
// Configuration items are read once, at first use, and kept for the life of
// the process (reload_settings() forgets them, for tests).
// Threads: kernel thread-pool thread only, including the shared values.

#include <cstdint>
#include <set>

#include "kernel/Protocol/peer_node.h"
#include "kernel/SingleThd/IStrategy.h"
#include "foundation/VmTimer.h"

class IForPeer;
class IForTask;
struct peer_kernel_info;

class CVmStrategyVmp : public IStrategy {
public:
  static constexpr int32_t kMediaServerTokenRate = 512000;
  static constexpr int32_t kLeastMediaServerLimit = 92160;
  static constexpr int32_t kLeastSurplus = 5120;
  static constexpr int64_t kReviewPeriodMs = 10000;
  // The media-server control's period: the default of the setting
  // "media_server_control_period_ms".
  static constexpr int64_t kMediaServerPeriodMs = 11000;
  static constexpr int64_t kMaximumCacheMs = 5000;

  CVmStrategyVmp() = default;

  // --- IStrategy ---
  int32_t evaluate_peer(IVmPeer* peer, IContext* ctx) override;
  int32_t check_if_download(IVmPeer* peer, IContext* ctx) override;
  int32_t build_download_peers(IContext* ctx) override;
  int32_t set_play_rate(int32_t rate) override;
  void set_play_status(int32_t status) override;
  bool need_more_peers(IContext* ctx) override;
  int32_t dynamic_max_download_peer_count(IContext* ctx) override;

  // --- shared rate targets ---
  // Item 1 "dld_need_more_rate" (81920) at first use.
  static int32_t need_rate();
  static int32_t set_need_rate(int32_t rate);
  // Item 9 "dld_sufficient_vmp_download_speed" (102400) at first use.
  static int32_t sufficient_rate();
  static int32_t set_sufficient_rate(int32_t rate);
  // 3 when t is above the sufficient rate, 1 below the need rate (with
  // `playing` clear: below the smaller of the need rate and item 1), else 2.
  static int32_t rate_class(int32_t t, bool playing);
  // The download-peer count for a usable download rate (bytes/s).
  static int32_t count_for_max_rate(int64_t max_rate);

  // --- shared good-peer lists ---
  // Suppliers ascend by (max upload - max download), consumers by
  // (upload - download); records with equal keys count as one.
  struct supplier_less {
    bool operator()(const peer_info& a, const peer_info& b) const;
  };
  struct consumer_less {
    bool operator()(const peer_info& a, const peer_info& b) const;
  };
  using supplier_set = std::set<peer_info, supplier_less>;
  using consumer_set = std::set<peer_info, consumer_less>;
  static supplier_set& suppliers();
  static consumer_set& consumers();

  // Forgets every configuration item read so far and resets the shared rates
  // to their first values (tests).
  static void reload_settings();

  // --- steps of build_download_peers (public for tests) ---
  // The peer review (at most once in 10 s): 0, -1 when the task is not running.
  int32_t review(IContext* ctx, IForPeer* pool, IForTask* task);
  int32_t close_not_interested_peers(IContext* ctx, IForPeer* pool, IForTask* task);
  void record_good_peers(IContext* ctx, IForPeer* pool);
  // Number closed.
  int32_t close_surplus_peers(IForPeer* pool, IForTask* task);
  int32_t surplus_close_count(IForPeer* pool, IForTask* task);
  void review_upload_peers(IForPeer* pool, IForTask* task);
  // Good download peers.
  void build_good_download_peers(IContext* ctx, IForPeer* pool, IForTask* task);
  int32_t get_reserve_good_peer_count(IContext* ctx);
  // Media-server control: at most once in 11 s, the first 11 s after the
  // strategy was made.
  void build_super_node(IContext* ctx, IForPeer* pool, IForTask* task);
  // The active media server with the highest download rate, or null.
  static IVmPeer* fastest_super_node(IForPeer* pool);
  int32_t close_all_ms(IContext* ctx, IForPeer* pool, IForTask* task);
  int32_t close_spare_ms(IContext* ctx, IForPeer* pool, IForTask* task);
  // New links.
  int32_t add_peers(IContext* ctx, IForPeer* pool, IForTask* task);
  int32_t link_count(IForPeer* pool, IForTask* task);
  int32_t add_media_peers_on_start(IForPeer* pool, IForTask* task);

  int32_t super_node_count() const { return m_super_node_count; }

private:
  // Counts the pool's active media servers into m_super_node_count.
  int32_t count_super_nodes(IForPeer* pool);
  void handle_download_close(IForPeer* pool, IForTask* task, int32_t t, int32_t p);
  void handle_download_faraway(IContext* ctx, IForPeer* pool, IForTask* task, int32_t t, int32_t p,
                               int32_t threshold);
  void handle_spare_ms(IContext* ctx, IForPeer* pool, IForTask* task, int32_t t, int32_t p);
  int32_t increase_super_node_download(IForPeer* pool);
  // Good download peers: the three halves.
  int32_t cancel_slow_peers(IContext* ctx, IForPeer* pool, IForTask* task, int32_t reserve);
  bool keep_slow_peers(IContext* ctx, IForPeer* pool, IForTask* task, int32_t reserve);
  int32_t hope_download_peers(IContext* ctx, IForPeer* pool, IForTask* task, int32_t wanted);
  int32_t cancel_unchoke_waited_peers(IForPeer* pool, IForTask* task);
  void cancel_download(IVmPeer* peer, int32_t reason);

  VM::timer m_review_timer;
  VM::timer m_media_server_timer;
  int32_t m_super_node_count = 0;
  int32_t m_cached_maximum = 0;
  VM::timer m_maximum_timer;
};
