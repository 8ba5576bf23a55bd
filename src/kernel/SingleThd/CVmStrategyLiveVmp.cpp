/*
 * Manages the peers of a live task in periodic passes. A pass through build_download_peers samples
 * the peer counts, steers media servers by how far the buffer is ahead of the player, runs a
 * maintenance round once 10 s have gone by, and then tops up connections. The round cancels peers
 * with nothing to offer, sorts the active list by marks, closes bad peers, and adjusts uploading
 * and downloading; its later steps rely on the order that the sort leaves in the pool. Task and
 * pool are reached through the live context. Settings, the wanted download speed and the two top
 * lists are shared by the whole process.
 */
#include "kernel/SingleThd/CVmStrategyLiveVmp.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/CVmLiveContext.h"
#include "kernel/SingleThd/IForPeer.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"

namespace {

constexpr int kStrategyLiveVmpStrategyDump = 7;

bool dump_on() { return dump_enabled(kStrategyLiveVmpStrategyDump); }
void dump(const std::string& text) { dump_write(kStrategyLiveVmpStrategyDump, text); }

// settings() overwrites each of these initialisers from the configuration, so a new field needs a
// line there as well or it keeps its initial value.
struct live_vmp_settings {
  int32_t need_more_initial = 65536;   // item 1
  int32_t play_need_more = 81920;      // item 36
  uint32_t jitter_length = 12;         // item 11
  uint32_t buffering_distance = 2;     // item 194
  uint32_t upload_threshold = 81920;   // item 192
  uint32_t download_threshold = 286720; // item 193
  int32_t act_peer_threshold = 40;     // item 195
  uint32_t suppliers_top = 4;          // item 18, at most 32
  uint32_t consumers_top = 4;          // item 19, at most 32
  int32_t max_upload_peers = 16;       // item 8
  int32_t upload_redundance = 7;       // item 16
  uint32_t lowest_up_rate = 1000;      // item 4
  uint32_t one_upload_peer_per_pass = 1; // item 108
  uint32_t lowest_download_rate = 1000; // item 3
};

// Empty until the first use and again after reload_settings(); settings() then fills it.
std::optional<live_vmp_settings> s_strategy_live_vmp_settings;

// Reads the items once and then serves the cached copy, so a configuration change shows after
// reload_settings(). The reference points into that cache and must not be kept across a reload.
const live_vmp_settings& settings() {
  if (!s_strategy_live_vmp_settings) {
    live_vmp_settings s;
    s.need_more_initial = config_get_int(config_item::kDldNeedMoreRateLive);
    s.play_need_more = config_get_int(config_item::kLiveStmNeedMoreRate);
    s.jitter_length = static_cast<uint32_t>(config_get_int(config_item::kLiveJitterBufferLength));
    s.buffering_distance = static_cast<uint32_t>(config_get_int(config_item::kBufferingDistance));
    s.upload_threshold = static_cast<uint32_t>(config_get_int(config_item::kUploadRateThreshold));
    s.download_threshold = static_cast<uint32_t>(config_get_int(config_item::kDownloadRateThreshold));
    s.act_peer_threshold = config_get_int(config_item::kActPeerThreshold);
    // The cast comes before the limit, so a negative item turns into a huge unsigned number and is
    // cut to 32 as well.
    s.suppliers_top = std::min<uint32_t>(static_cast<uint32_t>(config_get_int(config_item::kSuppliersTopN)), 32);
    s.consumers_top = std::min<uint32_t>(static_cast<uint32_t>(config_get_int(config_item::kConsumersTopN)), 32);
    s.max_upload_peers = config_get_int(config_item::kMaxUploadPeerCountPerTask);
    s.upload_redundance = config_get_int(config_item::kVmpUploadPeersRedundance);
    s.lowest_up_rate = static_cast<uint32_t>(config_get_int(config_item::kVmpLowestUpRate));
    s.one_upload_peer_per_pass = static_cast<uint32_t>(config_get_int(config_item::kVmpOpt21DisableUpload));
    s.lowest_download_rate = static_cast<uint32_t>(config_get_int(config_item::kVmpLowestDownloadRate));
    s_strategy_live_vmp_settings = s;
  }
  return *s_strategy_live_vmp_settings;
}

// This interval and the next one are read on each call, unlike settings(), so a configuration
// change applies at once.
uint32_t can_close_interval() { return static_cast<uint32_t>(config_get_int(config_item::kLinkIntervalOfCanCloseConnection)); }
uint32_t not_drop_new_ready_interval() { return static_cast<uint32_t>(config_get_int(config_item::kNotDropNewReadyPeerInterval)); }

// One target for the process: set_play_rate() called for one task moves it for the others too.
std::optional<int32_t> s_need_more_rate;
CVmStrategyLiveVmp::figures_source s_figures_source;

// An installed source replaces the global object completely. Callers that compare several figures
// take one copy, so their conditions work on the same numbers.
CVmStrategyLiveVmp::process_figures figures() {
  if (s_figures_source) return s_figures_source();
  CVpGlobalInfo& g = global_info();
  CVmStrategyLiveVmp::process_figures f;
  f.upload_peer_count = g.upload_peer_count();
  f.min_new_links = g.min_new_links();
  f.available_max_uprate = g.available_max_uprate();
  f.download_rate_limit = g.download_rate_limit();
  f.max_upload_rate = g.get_max_upload_rate();
  f.download_max_rate = g.download_max_rate();
  f.upload_rate = g.upload_rate();
  return f;
}

// The live pieces a step needs; a context of another kind gives none.
struct faces {
  CVmLiveContext* ctx = nullptr;
  IForLiveTask* task = nullptr;
  IForPeer* peers = nullptr;
  bool ok() const { return ctx != nullptr && task != nullptr && peers != nullptr; }
};

// A null context or one of another kind fails the cast and leaves the three pointers null. Steps
// that use the pool test ok(), while those that need just the task test that pointer alone.
faces faces_of(IContext* context) {
  faces f;
  f.ctx = dynamic_cast<CVmLiveContext*>(context);
  if (f.ctx != nullptr) {
    f.task = f.ctx->live_task();
    f.peers = f.ctx->peer_face();
  }
  return f;
}

bool has_needed(IContext* ctx, IVmPeer* peer) { return ctx->peer_interest(peer) != IContext::kNoInterest; }

// Returns a copy, so flags read before a command do not show what the command changed.
peer_kernel_info status_of(IVmPeer* peer) {
  peer_kernel_info status;
  peer->get_status(status);
  return status;
}

uint64_t sub_piece_interval(const peer_kernel_info& status) { return static_cast<uint64_t>(status.last_subpiece_time); }

// A snapshot of the active list: the steps may close peers, which the pool
// takes off its list only later, but the walk must not depend on that.
std::vector<IVmPeer*> snapshot(IForPeer* peers) {
  // Keeps the list order, which the ranking-based steps depend on, and leaves out null entries so
  // the walks need no test. The pointers own nothing: the peers must stay alive until the walk
  // ends.
  std::vector<IVmPeer*> out;
  for (const auto& p : peers->active_peers())
    if (p) out.push_back(p.get());
  return out;
}

std::string hash_text(IForLiveTask* task) { return task->hash_id().to_hex(); }

// The id is read as 20 bytes; a peer without one gets a default-constructed value instead of a
// read through null.
VM::peer traits_id(IVmPeer* peer) {
  const uint8_t* id = peer->get_peer_id();
  return id != nullptr ? VM::peer(id, 20) : VM::peer();
}

} // namespace

// --- shared values ---

void CVmStrategyLiveVmp::set_figures_source(figures_source source) { s_figures_source = std::move(source); }

// Dropping the wanted speed too means that a value scaled by set_play_rate() is lost, and the
// configured initial value applies until it is called again.
void CVmStrategyLiveVmp::reload_settings() {
  s_strategy_live_vmp_settings.reset();
  s_need_more_rate.reset();
}

// Getter and setter in one: value is ignored unless set is true, and the result is the rate after
// the change. The first use starts from the configured initial value.
int32_t CVmStrategyLiveVmp::need_more_rate(bool set, int32_t value) {
  if (!s_need_more_rate) s_need_more_rate = settings().need_more_initial;
  if (set) s_need_more_rate = value;
  return *s_need_more_rate;
}

// Orders by maximum upload minus maximum download, with the subtractions moved across so that
// nothing goes below zero. For a with 300 up and 100 down and b with 250 up and 20 down it
// compares 300 + 20 with 250 + 100, so a, with a surplus of 200, sorts before b with 230.
bool CVmStrategyLiveVmp::supplier_less::operator()(const peer_info& a, const peer_info& b) const {
  // Sums in 64 bits: the comparison must stay a strict ordering for the set.
  return uint64_t{a.max_upload_rate} + b.max_download_rate < uint64_t{b.max_upload_rate} + a.max_download_rate;
}

// The same surplus rule on the upload_rate and download_rate fields instead of the maxima.
bool CVmStrategyLiveVmp::consumer_less::operator()(const peer_info& a, const peer_info& b) const {
  return uint64_t{a.upload_rate} + b.download_rate < uint64_t{b.upload_rate} + a.download_rate;
}

// Shared by the live tasks of the process, so the exchange list given to one context may hold
// peers met by another task.
CVmStrategyLiveVmp::supplier_set& CVmStrategyLiveVmp::top_suppliers() {
  static supplier_set s_set;
  return s_set;
}

CVmStrategyLiveVmp::consumer_set& CVmStrategyLiveVmp::top_consumers() {
  static consumer_set s_set;
  return s_set;
}

// --- small operations ---

bool CVmStrategyLiveVmp::need_more_peers(IContext* ctx) {
  faces f = faces_of(ctx);
  return f.task != nullptr && f.task->download_peer_count() < kMaxDownloadPeers;
}

void CVmStrategyLiveVmp::refresh_upload_rate(IVmPeer* peer, IContext* ctx) {
  faces f = faces_of(ctx);
  if (f.task != nullptr) peer->update_upload_rate(f.task->rate_per_peer());
}

// A distance of 0 stands for the jitter length, which also applies when the configured buffering
// distance is 0. With play index 100 and distance 12 the answer is true up to abi 111. The sum is
// made in 64 bits so that it cannot wrap.
bool CVmStrategyLiveVmp::is_buffer_below(IContext* ctx, uint32_t distance) {
  if (distance == 0) distance = settings().jitter_length;
  return uint64_t{ctx->abi()} < uint64_t{ctx->play_index()} + distance;
}

// Gives 1 below the wanted speed and 3 from it upwards. The speed is widened before the
// comparison, so a value above INT32_MAX does not turn negative.
int32_t CVmStrategyLiveVmp::rate_class(uint32_t speed) {
  return static_cast<int64_t>(speed) < need_more_rate() ? 1 : 3;
}

void CVmStrategyLiveVmp::cancel_peer_download(IVmPeer* peer, int32_t reason) { peer->do_command(3, reason); }

bool CVmStrategyLiveVmp::compare_marks(IVmPeer* a, IVmPeer* b) { return a->get_marks_value() < b->get_marks_value(); }

// While the process has fewer than kUploadPeersBeforeLimit upload peers the answer is 0 and the
// peer is left as it is. From that count on, the task must have at least two spare upload slots,
// or the answer is -1; if it has them, the peer's upload rate is refreshed.
int32_t CVmStrategyLiveVmp::evaluate_peer(IVmPeer* peer, IContext* ctx) {
  if (figures().upload_peer_count < kUploadPeersBeforeLimit) return 0;
  faces f = faces_of(ctx);
  if (f.task == nullptr || f.task->spare_upload_slots() < 2) return -1;
  refresh_upload_rate(peer, ctx);
  return 0;
}

// The task is asked before the peer, so -4 hides a possible -3. This is the task's own
// need_more_peers(), not the method above with its fixed limit.
int32_t CVmStrategyLiveVmp::check_if_download(IVmPeer* peer, IContext* ctx) {
  faces f = faces_of(ctx);
  if (f.task == nullptr || !f.task->need_more_peers()) return -4;
  if (!has_needed(ctx, peer)) return -3;
  return 0;
}

int32_t CVmStrategyLiveVmp::set_play_rate(int32_t rate) {
  const int32_t r = rate / 8;
  const int32_t base = settings().play_need_more;
  // Low and negative rates use the base. The two branches meet at r = 70, where the scaled value
  // equals the base; a rate of 1120 gives r = 140 and doubles a base of 81920 to 163840.
  if (r < 70) {
    need_more_rate(true, base);
  } else {
    // Bounded: a huge announced play rate must not overflow the target.
    const int64_t scaled = int64_t{base} * r / 70;
    need_more_rate(true, static_cast<int32_t>(std::min<int64_t>(scaled, INT32_MAX)));
  }
  return 0;
}

// --- the per-pass entry ---

int32_t CVmStrategyLiveVmp::count_interest_peers(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok() || m_interest_timer.elapsed() < 2.0) return m_interest_peer_count;
  m_interest_timer.restart();
  int32_t n = 0;
  for (IVmPeer* peer : snapshot(f.peers))
    if (has_needed(ctx, peer)) ++n;
  m_interest_peer_count = n;
  return n;
}

int32_t CVmStrategyLiveVmp::build_download_peers(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return 0;
  // Sampled before the steps because they work from this member and not from the pool. Servers
  // closed during the pass do not lower it, so add_peers() still sees the earlier number.
  m_super_node_count = f.peers->super_node_count();
  count_interest_peers(ctx);
  build_super_node(ctx);
  if (m_maintenance_timer.elapsed() >= 10.0) maintain_peers(ctx);
  add_peers(ctx);
  return 0;
}

// The order matters: peers that offer nothing are cancelled before the sort, and the sort comes
// before the download step, which reads the list from the front for its reserve and from the back
// for slow peers. The timer is restarted first, so a direct call also delays the next round.
void CVmStrategyLiveVmp::maintain_peers(IContext* ctx) {
  m_maintenance_timer.restart();
  cancel_not_interest_peers(ctx);
  rank_peers(ctx);
  close_bad_peers(ctx);
  build_upload_peer(ctx);
  build_good_download_peer(ctx);
}

void CVmStrategyLiveVmp::add_peers(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return;
  const int32_t active = f.peers->active_peer_count();
  // This return also skips the media-server request below; with enough peers, build_super_node()
  // is what remains to ask for one.
  if (active >= kEnoughActivePeers) {
    if (dump_on()) dump(VM::format("[live]add_peer_from_tmp|peer enough|peer_count=%1%|", active));
    return;
  }
  // A slow task without a media server asks for one here without waiting for the 6 s timer.
  // increase_super_node() still refuses when the buffer is further ahead than the buffering
  // distance.
  if (rate_class(f.task->download_speed()) == 1 && m_super_node_count == 0) increase_super_node(ctx);
  const int32_t n = peers_to_add(ctx);
  if (n != 0) {
    f.peers->connect_candidates(static_cast<uint32_t>(n), 0);
    if (dump_on()) dump(VM::format("[kernel]add_peer|mode=to_peer|num=%1%|hashid=%2%", n, hash_text(f.task)));
  }
}

int32_t CVmStrategyLiveVmp::peers_to_add(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return 0;
  const int32_t active = f.peers->active_peer_count();
  const int32_t limit = static_cast<int32_t>(f.peers->peer_limit());
  // Connects still under way count as taken places, so consecutive passes do not fill the same gap
  // twice.
  const int32_t n = limit - active - f.peers->posted_connect_count();
  if (f.peers->candidate_count() == 0 || n < 1) return 0;
  // Below the wanted speed the whole room under the peer limit is used; from it upwards the pool
  // grows more slowly by the rules that follow.
  if (static_cast<int64_t>(f.task->download_speed()) < need_more_rate()) return n;
  const uint32_t min_links = figures().min_new_links;
  if (active < kGrowthTarget) {
    // The gap to the growth target is used when it is larger than min_links, otherwise min_links
    // is. With min_links 3, a gap of 5 gives 5 and a gap of 2 gives 3; a gap already covered by
    // posted connects gives 0.
    const int32_t m = kGrowthTarget - active - f.peers->posted_connect_count();
    if (m < 1) return 0;
    if (static_cast<uint32_t>(m) > min_links) return m;
  }
  return static_cast<int32_t>(min_links);
}

// --- media servers ---

int32_t CVmStrategyLiveVmp::build_super_node(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok() || m_media_server_timer.elapsed() < 6.0) return 0;
  m_media_server_timer.restart();
  const bool has = m_super_node_count > 0;
  const bool close = is_buffer_below(ctx, 0);
  const bool near = is_buffer_below(ctx, settings().buffering_distance);
  // With play index 100, jitter length 12 and buffering distance 2, an abi from 112 gives 11, from
  // 102 to 111 gives 10, and below 102 gives 1.
  m_ms_control = !close ? 11 : (!near ? 10 : 1);
  const uint32_t rate = f.task->download_speed();
  if (dump_on())
    dump(VM::format("[strategy live vmp]build super node begin|play_close_to_download=%1%|download_rate=%2%|"
                    "mscontrol=%3%|super_node_count=%4%|",
                    close ? 1 : 0, rate, m_ms_control, m_super_node_count));
  // States 10 and 11 without a server also go to the else branch, where increase_super_node()
  // makes its own distance check. In the example above, abi 102 is state 10 and still gets a
  // connect, because the distance is exactly 2.
  if ((m_ms_control == 10 || m_ms_control == 11) && has) {
    if (m_ms_control == 10)
      decrease_super_node(ctx);
    else
      close_super_nodes(ctx);
  } else {
    const int32_t r = increase_super_node(ctx);
    if (dump_on())
      dump(VM::format("[strategy live vmp]increase super node|post connect media server|task_rate=%1%|need_rate=%2%|"
                      "nRet=%3%|",
                      rate, need_more_rate(), r));
  }
  return 0;
}

int32_t CVmStrategyLiveVmp::increase_super_node(IContext* ctx) {
  const uint32_t read = ctx->play_index();
  const uint32_t abi = ctx->abi();
  // The abi < read test must come first: the unsigned difference would wrap to a huge number and
  // pass for a full buffer.
  if (abi < read || abi - read <= settings().buffering_distance) return add_media_server_peers(ctx);
  return -1;
}

int32_t CVmStrategyLiveVmp::add_media_server_peers(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return 0;
  f.peers->connect_candidates(kMediaServerConnects, kMediaServerKind);
  if (dump_on())
    dump(VM::format("[kernel]add_peer|mode=to_http_ms_peer|num=%1%|hashid=%2%|", kMediaServerConnects,
                    hash_text(f.task)));
  return 0;
}

int32_t CVmStrategyLiveVmp::decrease_super_node(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return 0;
  const live_vmp_settings& s = settings();
  const process_figures g = figures();
  int32_t keep = 1;
  // Two servers stay when both available limits are above their thresholds and at least one
  // measured maximum reaches its own. With thresholds 81920 and 286720, an available upload of
  // 100000, a download limit of 300000 and a maximum upload of 90000 keep 2. Otherwise the number
  // of active peers decides between 0 and 1.
  if (s.upload_threshold < g.available_max_uprate && s.download_threshold < g.download_rate_limit &&
      (s.upload_threshold <= g.max_upload_rate || s.download_threshold <= g.download_max_rate)) {
    keep = 2;
  } else if (f.peers->active_peer_count() > s.act_peer_threshold) {
    keep = 0;
  }
  close_super_nodes_down_to(ctx, keep);
  return 0;
}

int32_t CVmStrategyLiveVmp::close_super_nodes(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return 0;
  // One server is kept until enough other peers are there: with a threshold of 40, 40 active peers
  // keep one and 41 keep none.
  const int32_t keep = f.peers->active_peer_count() > settings().act_peer_threshold ? 0 : 1;
  close_super_nodes_down_to(ctx, keep);
  return 0;
}

void CVmStrategyLiveVmp::close_super_nodes_down_to(IContext* ctx, int32_t keep) {
  faces f = faces_of(ctx);
  // Works from the count sampled at the start of the pass; this test also covers the case of no
  // servers.
  if (!f.ok() || keep >= m_super_node_count) return;
  int32_t n = m_super_node_count;
  std::vector<IVmPeer*> peers = snapshot(f.peers);
  // Goes from the back, so servers sorted last are closed first. With 3 servers and keep 1, n
  // drops to 2 and then to 1, and the loop ends after two closes.
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
    IVmPeer* peer = *it;
    if (!peer->is_super_node()) continue;
    peer->close_peer(kReasonCloseMediaServer);
    peer->reset_link_node();
    if (dump_on())
      dump(VM::format("[strategy live vmp]decrease super node strategy|close media server strategy|peer=%1%|"
                      "ms_count=%2%|keep_ms=%3%|",
                      peer->to_text(), m_super_node_count, keep));
    if (--n <= keep) break;
  }
}

// --- ranking ---

void CVmStrategyLiveVmp::update_top_lists(IVmPeer* peer) {
  if (peer->get_peer_mode() != IVmPeer::kModeActive) return;
  VP_PEER_LINK_NODE* address = peer->get_address();
  if (address == nullptr) return;
  peer_info& own = address->peer;
  const uint32_t link = static_cast<uint32_t>(peer->link_type());
  // One body serves both sets: the set's own key_compare decides which rates are compared.
  auto enter = [&](auto& set, uint32_t limit) {
    using set_type = std::remove_reference_t<decltype(set)>;
    typename set_type::key_compare less;
    // A linear search, because the sets are ordered by rates and cannot be looked up by address.
    // Public IP and TCP port identify the peer.
    auto found = std::find_if(set.begin(), set.end(), [&](const peer_info& r) {
      return r.public_ip == own.public_ip && r.tcp_port == own.tcp_port;
    });
    // Copied before the erase, which invalidates found. A peer not listed yet is compared with
    // itself, which is not less, so its own record goes in.
    peer_info old = found != set.end() ? *found : own;
    if (found != set.end()) set.erase(found);
    // The new record wins unless it sorts lower than the old one, so a listed peer's place can
    // improve but not drop when its rates fall.
    if (!less(own, old)) {
      own.link_type = link; // the peer's own record: the peer report's mode
      set.insert(own);
    } else {
      old.link_type = link;
      set.insert(old);
    }
    // begin() is the record with the smallest surplus, so the weakest one leaves. A limit of 0
    // empties the set again straight away.
    if (set.size() > limit) set.erase(set.begin());
  };
  enter(top_suppliers(), settings().suppliers_top);
  enter(top_consumers(), settings().consumers_top);
}

void CVmStrategyLiveVmp::rank_peers(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return;
  // A reference to the pool's own list: the sort at the end reorders the pool itself, and
  // snapshots taken afterwards follow that order.
  peer_list& active = f.peers->active_peers();
  // Marks are worked out for the whole list before the sort, so that it compares values from the
  // same round.
  for (const auto& p : active) p->calc_marks_value(false);
  for (const auto& p : active) update_top_lists(p.get());
  // Copied in reverse, so the exchange lists start with the largest surplus.
  std::list<peer_info> suppliers(top_suppliers().rbegin(), top_suppliers().rend());
  std::list<peer_info> consumers(top_consumers().rbegin(), top_consumers().rend());
  ctx->set_exchange_list_1(suppliers);
  ctx->set_exchange_list_2(consumers);
  // std::list::sort is stable: equal marks keep their order.
  active.sort([](const std::shared_ptr<IVmPeer>& a, const std::shared_ptr<IVmPeer>& b) {
    return compare_marks(a.get(), b.get());
  });
}

// --- maintenance ---

void CVmStrategyLiveVmp::cancel_not_interest_peers(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return;
  int32_t u = f.task->download_peer_count();
  // With more interested peers the download side may shrink further: 21 interested peers allow a
  // floor of 8, 20 keep it at 10.
  const int32_t least = m_interest_peer_count > 20 ? 8 : 10;
  if (dump_on())
    dump(VM::format("[strategy live vmp]cancel not interest peers begin|unchoke_count=%1%|least_count=%2%|"
                    "interest_peer_count=%3%|",
                    u, least, m_interest_peer_count));
  if (u < least) return;
  int32_t cancelled = 0;
  for (IVmPeer* peer : snapshot(f.peers)) {
    if (status_of(peer).peer_unchoked_us && !has_needed(ctx, peer)) {
      if (dump_on())
        dump(VM::format("[strategy live vmp]cancel not interest peers|peer=%1%|rate=%2%|act_peer_count=%3%|"
                        "unchoke_peer_count=%4%",
                        peer->to_text(), peer->download_rate(), f.peers->active_peer_count(),
                        f.task->download_peer_count()));
      cancel_peer_download(peer, kReasonNothingNeeded);
      --u;
      ++cancelled;
    }
    // Tested after each peer against the local count, not the task's. With 12 suppliers and a
    // floor of 10, two cancels end the walk.
    if (u <= least) break;
  }
  if (dump_on())
    dump(VM::format("[strategy live vmp]cancel not interest peers end|unchoke_count=%1%|least_count=%2%|"
                    "interest_peer_count=%3%|cancel_count=%4%|",
                    u, least, m_interest_peer_count, cancelled));
}

// A peer is bad when nothing ties it to the task: flag_a, by which build_upload_peer() picks
// peers, is not set, it has not unchoked us, and it holds nothing needed. The handshake must also
// be older than the configured interval, so a new link gets time to become useful.
bool CVmStrategyLiveVmp::is_bad_peer(IVmPeer* peer, IContext* ctx) {
  const peer_kernel_info s = status_of(peer);
  if (s.flag_a || s.peer_unchoked_us || has_needed(ctx, peer)) return false;
  return static_cast<uint64_t>(now_ms() - s.handshake_time) > can_close_interval();
}

void CVmStrategyLiveVmp::close_bad_peers(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return;
  const int32_t active = f.peers->active_peer_count();
  if (active < kCloseBadPeersFrom) {
    if (dump_on()) dump(VM::format("[strategy live vmp]close bad peers|no peer close|act_peer_count=%1%|", active));
    return;
  }
  // One peer in twenty for each round, rounded down: 39 active peers allow one close, 40 allow
  // two, and fewer than 20 none.
  const int32_t quota = std::max(active / 20, 0);
  if (quota == 0) return;
  if (dump_on())
    dump(VM::format("[strategy live vmp]close bad peers begin||act_peer_count=%1%|close_count=%2%|", active, quota));
  int32_t closed = 0;
  std::vector<IVmPeer*> peers = snapshot(f.peers);
  for (IVmPeer* peer : peers) {
    // Media servers are left to build_super_node(), which decides how many of them stay.
    if (peer->is_super_node()) continue;
    const peer_kernel_info s = status_of(peer);
    if (!s.flag_b) continue;
    if (is_bad_peer(peer, ctx)) {
      peer->last_error(3);
      peer->close_peer(kReasonBadPeer);
      ++closed;
      if (dump_on()) {
        const int64_t now = now_ms();
        dump(VM::format("[strategy live vmp]close bad peers|fsm_state=%1%|peer=%2%|download_rate=%3%|uprate=%4%|"
                        "readytime=%5%|handshaketime=%6%|close_count=%7%|",
                        s.connection_state, peer->to_text(), peer->download_rate(), peer->upload_rate(),
                        static_cast<int32_t>(now - s.choke_time), static_cast<int32_t>(now - s.handshake_time),
                        quota));
      }
    }
    if (closed >= quota) break;
  }
  if (dump_on())
    dump(VM::format("[strategy live vmp]close bad peers end|close_num=%1%|close_count=%2%|act_size=%3%|", closed, quota,
                    peers.size()));
}

void CVmStrategyLiveVmp::build_upload_peer(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return;
  const live_vmp_settings& cfg = settings();
  if (dump_on())
    dump(VM::format("[strategy live vmp]build upload peer begin|spare_upload_count=%1%|upload_peer_count=%2%|"
                    "atc_peer_count=%3%|",
                    f.task->spare_upload_slots(), f.task->upload_peer_count(), f.peers->active_peer_count()));
  int32_t spare = f.task->spare_upload_slots();
  const process_figures g = figures();
  // Raises the budget by a quarter while uploading uses less than two thirds of the available rate
  // and few slots are spare. A spare of 8 becomes 10, and with max_upload_peers at 16 the result
  // is held to 24.
  if (spare < f.task->upload_peer_count() + 2 && 2 * uint64_t{g.available_max_uprate} > 3 * g.upload_rate)
    spare = std::min(spare + spare / 4, cfg.max_upload_peers * 3 / 2);
  for (IVmPeer* peer : snapshot(f.peers)) {
    const peer_kernel_info s = status_of(peer);
    if (s.flag_a) {
      const uint64_t idle = static_cast<uint64_t>(now_ms() - s.choke_sending_time);
      const int32_t slots = f.task->spare_upload_slots();
      // Four conditions must hold together: slots are short, more than four peers are being
      // served, this peer takes data slowly, and its choke_sending_time is older than the
      // interval. The last one keeps a recently changed peer from being choked before it can show
      // its speed.
      if (slots < cfg.upload_redundance && f.task->upload_peer_count() > 4 &&
          peer->upload_rate() < cfg.lowest_up_rate && idle > not_drop_new_ready_interval()) {
        peer->do_command(1, 0);
        if (dump_on())
          dump(VM::format("[strategy live vmp]build upload peer|choke peer|peer=%1%|uprate=%2%|spare_upload=%3%|"
                          "upload_count=%4%|",
                          peer->to_text(), peer->upload_rate(), slots, f.task->upload_peer_count()));
        // A choked peer gives its place back to the budget, while a kept one uses up a place; the
        // walk ends when the budget is spent.
        ++spare;
      } else {
        refresh_upload_rate(peer, ctx);
        if (--spare < 1) break;
      }
    }
    // A non-zero item ends the walk after the first peer of the list, whether or not flag_a was
    // set on it.
    if (cfg.one_upload_peer_per_pass != 0) break;
  }
}

// --- download peer selection ---

void CVmStrategyLiveVmp::build_good_download_peer(IContext* ctx) {
  faces f = faces_of(ctx);
  if (!f.ok()) return;
  const uint32_t rate = f.task->download_speed();
  if (dump_on())
    dump(VM::format("[strategy live vmp]build good download peer begin|taskrate=%1%|act_peer_count=%2%|"
                    "unchoke_peer_count=%3%|taskrate=%4%|",
                    rate, f.peers->active_peer_count(), f.task->download_peer_count(), rate));
  VM::peer cancel_peer;
  // Slow peers are dropped only if the reserve is full and another peer follows it.
  // hope_download_peers() runs last, so it reads the supplier count after the drops.
  if (select_good_peer(ctx, cancel_peer)) cancel_slow_peer(ctx, cancel_peer);
  hope_download_peers(ctx);
}

// Looks for the first list entry behind a full reserve. The first kReserveCount entries must all
// have unchoked us: one that has not ends the walk with false, and so does a list with nobody
// behind the reserve. The caller must have checked that the faces are there.
bool CVmStrategyLiveVmp::select_good_peer(IContext* ctx, VM::peer& cancel_peer) {
  faces f = faces_of(ctx);
  bool need_cancel = false;
  int32_t i = 0;
  for (IVmPeer* peer : snapshot(f.peers)) {
    if (status_of(peer).peer_unchoked_us && i < kReserveCount) {
      ++i;
      continue;
    }
    if (i >= kReserveCount) {
      need_cancel = true;
      cancel_peer = traits_id(peer);
    }
    break;
  }
  if (dump_on())
    dump(VM::format("[strategy live vmp]build good download peer|select good peer|task_rate=%1%|act_peer_count=%2%|"
                    "download_peer_count=%3%|reserve_count=%4%|cancel_peer=%5%|",
                    f.task->download_speed(), f.peers->active_peer_count(), f.task->download_peer_count(),
                    kReserveCount, need_cancel ? 1 : 0));
  return need_cancel;
}

void CVmStrategyLiveVmp::cancel_slow_peer(IContext* ctx, const VM::peer& cancel_peer) {
  faces f = faces_of(ctx);
  const uint32_t task_rate = f.task->download_speed();
  // A faster task expects more from a supplier: from 61440 upwards a peer below 3072 is slow,
  // under that speed one below 2048.
  const uint32_t floor = task_rate >= 61440 ? 3072 : 2048;
  int32_t dropped = 0;
  std::vector<IVmPeer*> peers = snapshot(f.peers);
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
    IVmPeer* peer = *it;
    const uint32_t r = peer->download_rate();
    // The peer chosen by select_good_peer() is the border: the walk comes from the back and stops
    // here, leaving this peer and the reserve in front of it alone.
    if (traits_id(peer) == cancel_peer) {
      if (dump_on())
        dump(VM::format("[strategy live vmp]build good download peer|[cancel slow peer]no enough peer to discard|"
                        "peer=%1%|rate=%2%|taskrate=%3%|",
                        peer->to_text(), r, task_rate));
      break;
    }
    const peer_kernel_info s = status_of(peer);
    if (!s.peer_unchoked_us) continue;
    if (r < floor) {
      const uint64_t interval = sub_piece_interval(s);
      // A low rate alone is not enough. The last sub-piece must have taken more than 2500 ms and
      // something must have been requested, since a peer that was asked for nothing has no rate to
      // show.
      if (interval > 2500 && peer->requests_sent() != 0) {
        // A peer whose choke_time is still within the interval is passed over, so that it has time
        // to reach its speed.
        if (now_ms() - s.choke_time < static_cast<int64_t>(not_drop_new_ready_interval())) {
          if (dump_on())
            dump(VM::format("[strategy live vmp]build good download peer|cancel slow peer|not cancel peer as too "
                            "quick|peer=%1%|rate=%2%|taskrate=%3%|drop_interval=%4%|",
                            peer->to_text(), r, task_rate, not_drop_new_ready_interval()));
          continue;
        }
        // The link itself is given up only when even the peer's maximum rate is below the lowest
        // accepted one and the pool is large enough to lose a member; otherwise the download is
        // cancelled and the link stays.
        if (peer->max_download_rate() < settings().lowest_download_rate &&
            f.peers->active_peer_count() > kCloseInsteadOfCancelAbove) {
          if (dump_on())
            dump(VM::format("[strategy live vmp]build good download peer|cancel slow peer|close peer as lowest "
                            "rate|peer=%1%|rate=%2%|taskrate=%3%|last_subpiece_time=%4%|",
                            peer->to_text(), r, task_rate, interval));
          peer->close_peer(kReasonSlowPeer);
        } else {
          if (dump_on())
            dump(VM::format("[strategy live vmp]build good download peer|cancel slow peer|cancel peer low rate|"
                            "peer=%1%|rate=%2%|taskrate=%3%|last_subpiece_time=%4%|",
                            peer->to_text(), r, task_rate, interval));
          cancel_peer_download(peer, kReasonSlowPeer);
        }
        // Closes and cancels count together towards the limit for one round.
        if (++dropped >= kMaxSlowDrops) break;
      } else if (dump_on()) {
        dump(VM::format("[strategy live vmp]build good download peer|cancel slow peer|not cancel peer as no req|"
                        "peer=%1%|rate=%2%|taskrate=%3%|lasttime=%4%|total_req=%5%|",
                        peer->to_text(), r, task_rate, interval, peer->requests_sent()));
      }
      continue;
    }
    // The first supplier that is fast enough ends the walk: the peers further forward are ranked
    // ahead of it and are not examined.
    if (peer->download_rate() >= floor) {
      if (dump_on())
        dump(VM::format("[strategy live vmp]build good download peer|cancel slow peer|not cancel peer for high "
                        "rate|peer=%1%|rate=%2%|taskrate=%3%|last_subpiece_time=%4%|",
                        peer->to_text(), r, task_rate, sub_piece_interval(s)));
      break;
    }
  }
  if (dump_on())
    dump(VM::format("[strategy live vmp]build good download peer|cancel slow peers end|taskrate=%1%|"
                    "act_peer_count=%2%|download_peer_count=%3%|discard_count=%4%|",
                    task_rate, f.peers->active_peer_count(), f.task->download_peer_count(), dropped));
}

// After a not-interested message, interest is renewed when the last error is 14 or at least 100000
// ms have passed since further_value. This keeps a peer from being switched back and forth on each
// round.
bool CVmStrategyLiveVmp::may_reinterest(IVmPeer* peer, const peer_kernel_info& status) {
  return peer->last_error() == 14 || static_cast<uint64_t>(now_ms() - status.further_value) >= 100000;
}

// True for a peer whose bitfield has arrived but to which neither interest nor the lack of it has
// been sent yet.
bool CVmStrategyLiveVmp::is_bitfielded_idle(const peer_kernel_info& status) {
  return status.bitfield_received && !status.sent_not_interested && !status.sent_interested;
}

void CVmStrategyLiveVmp::hope_download_peers(IContext* ctx) {
  faces f = faces_of(ctx);
  const int32_t d = kReserveCount - f.task->download_peer_count();
  if (d <= 0) return;
  // Three more peers are tried than are missing, since asking does not guarantee an unchoke: a gap
  // of 2 allows 5.
  const int32_t hope = d + 3;
  int32_t i = 0, not_interest = 0, waited = 0, bitfield = 0, no_bit_interest = 0;
  for (IVmPeer* peer : snapshot(f.peers)) {
    const peer_kernel_info s = status_of(peer);
    if (s.peer_unchoked_us || peer->is_super_node()) continue;
    bool acted = false;
    // The order of the branches matters: a peer without needed pieces is merely counted, and one
    // that was told we are not interested must pass may_reinterest() even if its unchoke_waited
    // flag is set.
    if (!has_needed(ctx, peer)) {
      ++no_bit_interest;
    } else if (s.sent_not_interested) {
      if (may_reinterest(peer, s)) {
        if (dump_on())
          dump(VM::format("[strategy live vmp]build good download peer|pull peer|peer had send not interest|peer=%1%|"
                          "last_err=%2%|",
                          peer->to_text(), peer->last_error()));
        peer->do_command(4, 0);
        ++not_interest;
        acted = true;
      }
    } else if (s.unchoke_waited) {
      if (dump_on())
        dump(VM::format("[strategy live vmp]build good download peer|pull peer|peer unchoke waited|peer=%1%|",
                        peer->to_text()));
      // Runs the unchoke handler directly, where the other two cases issue command 4.
      peer->on_unchoke();
      ++waited;
      acted = true;
    } else if (is_bitfielded_idle(s)) {
      if (dump_on())
        dump(VM::format("[strategy live vmp]build good download peer|pull peer|peer bitfielded|peer=%1%|",
                        peer->to_text()));
      peer->do_command(4, 0);
      ++bitfield;
      acted = true;
    }
    // Peers that were just counted or turned down do not use up the allowance, so the walk goes on
    // past them.
    if (acted && ++i >= hope) break;
  }
  if (dump_on())
    dump(VM::format("[strategy live vmp]build good download peer|hope download peers end|taskrate=%1%|"
                    "act_peer_count=%2%|download_peer_count=%3%|hope_count=%4%|not_interest_count=%5%|"
                    "unchoke_waited_count=%6%|bitfield_count=%7%|no_bit_interest_count=%8%|",
                    f.task->download_speed(), f.peers->active_peer_count(), f.task->download_peer_count(), hope,
                    not_interest, waited, bitfield, no_bit_interest));
}
