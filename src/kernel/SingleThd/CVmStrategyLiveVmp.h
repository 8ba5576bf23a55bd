#pragma once
// CVmStrategyLiveVmp: the peer strategy of live tasks. It decides whether an
// interested remote is served, whether we download from a peer, how many
// candidates to connect, and runs per grid pass the timed steps: media
// servers every 6 s (connected only while the player is about to run dry,
// closed again once enough is buffered), and every 10 s the maintenance:
// cancel downloads from peers with nothing needed, rank the peers, close
// idle connections, choke idle upload peers, shape the download peer set.
//
// Process-wide values shared by every live task: the need-more rate (the
// download speed below which a live task asks for more sources; the last
// set_play_rate of any live task sets it) and the top supplier and consumer
// lists handed to the contexts for peer exchange.
//
// The strategy works through a CVmLiveContext (other contexts get the
// defaults). Ownership: the task's data facade owns it. Threads: kernel
// thread-pool thread only, shared values included; no lock.

#include <cstdint>
#include <functional>
#include <set>

#include "kernel/Protocol/peer_node.h"
#include "kernel/SingleThd/IStrategy.h"
#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"

class CVmLiveContext;
class IForLiveTask;
class IForPeer;
struct peer_kernel_info;

class CVmStrategyLiveVmp : public IStrategy {
public:
  static constexpr int32_t kMaxDownloadPeers = 20;
  static constexpr int32_t kEnoughActivePeers = 71;
  static constexpr int32_t kGrowthTarget = 50;
  static constexpr int32_t kUploadPeersBeforeLimit = 20;
  static constexpr uint32_t kMediaServerConnects = 6;
  static constexpr uint32_t kMediaServerKind = 7;
  static constexpr int32_t kReserveCount = 15;
  static constexpr int32_t kMaxSlowDrops = 4;
  static constexpr int32_t kCloseBadPeersFrom = 61;
  static constexpr int32_t kCloseInsteadOfCancelAbove = 35;
  // close_peer / cancel reasons.
  static constexpr int32_t kReasonCloseMediaServer = 25;
  static constexpr int32_t kReasonNothingNeeded = 15;
  static constexpr int32_t kReasonBadPeer = 23;
  static constexpr int32_t kReasonSlowPeer = 5;

  // Figures of the whole process the strategy reads; tests install a source.
  struct process_figures {
    int32_t upload_peer_count = 0;
    uint32_t min_new_links = 6;
    uint32_t available_max_uprate = 0;
    uint32_t download_rate_limit = 0;
    uint32_t max_upload_rate = 0; // the current rate or its remembered maximum
    uint64_t download_max_rate = 0;
    uint64_t upload_rate = 0;
  };
  using figures_source = std::function<process_figures()>;
  // An empty function restores the global information as the source.
  static void set_figures_source(figures_source source);

  CVmStrategyLiveVmp() = default;

  // --- IStrategy ---
  // 0 serve the interested peer, -1 leave it choked.
  int32_t evaluate_peer(IVmPeer* peer, IContext* ctx) override;
  // 0 download from the peer; -4 enough download peers; -3 nothing needed.
  int32_t check_if_download(IVmPeer* peer, IContext* ctx) override;
  int32_t build_download_peers(IContext* ctx) override;
  // rate: the media's play rate in kbit/s.
  int32_t set_play_rate(int32_t rate) override;
  bool need_more_peers(IContext* ctx) override;

  // --- the shared need-more rate (item 1 at first use) ---
  static int32_t need_more_rate(bool set = false, int32_t value = 0);
  // Configuration items are read once per process; tests re-read them.
  static void reload_settings();

  // --- the shared top lists ---
  // Ordered by the supplier key (max upload - max download) or consumer key
  // (upload - download); one record per key value.
  struct supplier_less {
    bool operator()(const peer_info& a, const peer_info& b) const;
  };
  struct consumer_less {
    bool operator()(const peer_info& a, const peer_info& b) const;
  };
  using supplier_set = std::set<peer_info, supplier_less>;
  using consumer_set = std::set<peer_info, consumer_less>;
  static supplier_set& top_suppliers();
  static consumer_set& top_consumers();

  // --- steps, public for the tests of each ---
  int32_t build_super_node(IContext* ctx);
  int32_t increase_super_node(IContext* ctx);
  int32_t add_media_server_peers(IContext* ctx);
  int32_t decrease_super_node(IContext* ctx);
  int32_t close_super_nodes(IContext* ctx);
  void maintain_peers(IContext* ctx);
  void cancel_not_interest_peers(IContext* ctx);
  void rank_peers(IContext* ctx);
  void update_top_lists(IVmPeer* peer);
  void close_bad_peers(IContext* ctx);
  void build_upload_peer(IContext* ctx);
  void build_good_download_peer(IContext* ctx);
  void add_peers(IContext* ctx);
  int32_t peers_to_add(IContext* ctx);
  int32_t count_interest_peers(IContext* ctx);

  bool is_buffer_below(IContext* ctx, uint32_t distance);
  int32_t rate_class(uint32_t speed);
  void refresh_upload_rate(IVmPeer* peer, IContext* ctx);
  static void cancel_peer_download(IVmPeer* peer, int32_t reason);
  static bool compare_marks(IVmPeer* a, IVmPeer* b);

  int32_t super_node_count() const { return m_super_node_count; }
  int32_t interest_peer_count() const { return m_interest_peer_count; }
  // The ms_control value of the last media-server step (0 before one).
  int32_t last_ms_control() const { return m_ms_control; }

private:
  // Closes media servers from the back of the list down to `keep`.
  void close_super_nodes_down_to(IContext* ctx, int32_t keep);
  bool is_bad_peer(IVmPeer* peer, IContext* ctx);
  // select_good_peer: the traits id of the 16th ranked peer when the first
  // 15 all upload to us, else nothing.
  bool select_good_peer(IContext* ctx, VM::peer& cancel_peer);
  void cancel_slow_peer(IContext* ctx, const VM::peer& cancel_peer);
  void hope_download_peers(IContext* ctx);
  static bool may_reinterest(IVmPeer* peer, const peer_kernel_info& status);
  static bool is_bitfielded_idle(const peer_kernel_info& status);

  VM::timer m_maintenance_timer;
  VM::timer m_media_server_timer;
  VM::timer m_interest_timer;
  int32_t m_super_node_count = 0;
  int32_t m_interest_peer_count = 0;
  int32_t m_ms_control = 0;
};
