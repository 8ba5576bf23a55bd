// CVmStrategyVmp: shared values, admission, download decision and the rate
// targets with the download-peer count.
#include "kernel/SingleThd/CVmStrategyVmp.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/SingleThd/IForTask.h"
#include "kernel/SingleThd/VmStrategySupport.h"
#include "foundation/VmFormat.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kStrategyVmpDump = 7;

// Holds the process-wide need rate. An empty optional means "not set yet", so a stored rate of 0
// still counts as set.
std::optional<int32_t>& need_rate_value() {
  static std::optional<int32_t> s_rate;
  return s_rate;
}

std::optional<int32_t>& sufficient_rate_value() {
  static std::optional<int32_t> s_rate;
  return s_rate;
}

} // namespace

// --- shared values ---

int32_t CVmStrategyVmp::need_rate() {
  auto& value = need_rate_value();
  // The configuration item is consulted only while the slot is empty; a rate stored earlier by
  // set_need_rate() therefore wins over the item.
  if (!value) value = strategy::item_once(config_item::kDldNeedMoreRate);
  return *value;
}

int32_t CVmStrategyVmp::set_need_rate(int32_t rate) { return *(need_rate_value() = rate); }

int32_t CVmStrategyVmp::sufficient_rate() {
  auto& value = sufficient_rate_value();
  if (!value) value = strategy::item_once(config_item::kDldSufficientVmpDownloadSpeed);
  return *value;
}

int32_t CVmStrategyVmp::set_sufficient_rate(int32_t rate) { return *(sufficient_rate_value() = rate); }

void CVmStrategyVmp::reload_settings() {
  // Both layers must be cleared. If only the two rates were reset, the next need_rate() would
  // refill itself from the item value remembered by item_once().
  strategy::forget_items();
  need_rate_value().reset();
  sufficient_rate_value().reset();
}

bool CVmStrategyVmp::supplier_less::operator()(const peer_info& a, const peer_info& b) const {
  // Orders by max upload minus max download, with the subtracted terms moved across so that no
  // difference is formed. With a = 100 up, 300 down and b = 50 up, 100 down, 100 + 100 < 50 + 300
  // holds, just as -200 < -50 does.
  return a.max_upload_rate + b.max_download_rate < b.max_upload_rate + a.max_download_rate;
}

bool CVmStrategyVmp::consumer_less::operator()(const peer_info& a, const peer_info& b) const {
  return a.upload_rate + b.download_rate < b.upload_rate + a.download_rate;
}

CVmStrategyVmp::supplier_set& CVmStrategyVmp::suppliers() {
  static supplier_set s_suppliers;
  return s_suppliers;
}

CVmStrategyVmp::consumer_set& CVmStrategyVmp::consumers() {
  static consumer_set s_consumers;
  return s_consumers;
}

// The sufficient rate is tested first, and a rate equal to either bound is class 2. With a need
// rate of 163840, a sufficient rate of 204800 and item 1 at 81920, t = 100000 gives 1 while
// playing but 2 otherwise, because the lower bound drops to 81920.
int32_t CVmStrategyVmp::rate_class(int32_t t, bool playing) {
  const int32_t s = sufficient_rate();
  const int32_t b = playing ? need_rate() : std::min(need_rate(), strategy::item_once(config_item::kDldNeedMoreRate));
  if (t > s) return 3;
  if (t < b) return 1;
  return 2;
}

// --- admission and download decision ---

int32_t CVmStrategyVmp::evaluate_peer(IVmPeer* peer, IContext* ctx) {
  // A null context is folded into a null task, so the one check below covers both.
  IForTask* task = ctx != nullptr ? ctx->task() : nullptr;
  if (peer == nullptr || task == nullptr) return -1;
  peer_kernel_info status;
  peer->get_status(status);
  const int32_t spare = task->get_spare_upload_peer_count();
  const uint32_t limit = static_cast<uint32_t>(strategy::item_once(config_item::kVmpStartupPercent));
  int32_t reason = 0;
  // The reason is only logged; the caller gets -1 for each of them. With one slot left, a peer
  // whose completion equals the limit is still admitted.
  if (spare < 0) {
    reason = 3;
  } else if (spare == 0) {
    reason = 4;
  } else if (spare == 1 && status.remote_completion > limit) {
    reason = 5;
  }
  if (reason == 0) {
    // Only an admitted peer has its upload rate updated, before the 0 is returned.
    peer->update_upload_rate(strategy::per_peer_upload_rate());
    return 0;
  }
  if (log_enabled(35)) {
    log_write(35, VM::format("%1%|%2%|%3%|%4%|%5%", peer->to_short_string(), reason, spare,
                             global_info().max_upload_peer_count(), global_info().upload_peer_count()));
  }
  return -1;
}

int32_t CVmStrategyVmp::check_if_download(IVmPeer* peer, IContext* ctx) {
  IForTask* task = ctx != nullptr ? ctx->task() : nullptr;
  if (peer == nullptr || task == nullptr) return -1;
  int32_t reason = 0;
  bool decided = false;
  // The tests run in order of priority and the first one that decides wins. A small-file task that
  // matches neither inner case stays undecided and goes on to the later tests.
  if (task->is_upload_only()) {
    reason = 15;
    decided = true;
  }
  peer_kernel_info status;
  peer->get_status(status);
  if (!decided && task->get_small_file_state(0) == 1) {
    if (task->get_download_progress() == 1000) {
      reason = 13;
      decided = true;
    } else if (ctx->peer_interest(peer) == IContext::kNoInterest) {
      reason = 14;
      decided = true;
    }
  }
  if (!decided && peer->is_super_node()) {
    const bool short_buffer = ctx->is_buffer_short(0);
    const int32_t rate = static_cast<int32_t>(task->get_download_speed());
    // A media server is refused only above the sufficient rate; a rate equal to it is still
    // accepted. Reason -1 has no case of its own below and reaches the default result, -1.
    reason = rate_class(rate, short_buffer) == 3 ? -1 : 0;
    decided = true;
  }
  // Reached only by peers that are still undecided, so media servers are not held to the
  // download-peer count.
  if (!decided) reason = need_more_peers(ctx) ? 0 : 16;
  int32_t result = 0;
  switch (reason) {
  case 0: result = 0; break;
  case 13: result = -2; break;
  case 14: result = -3; break;
  case 15: result = -4; break;
  case 16: result = -5; break;
  default: result = -1; break;
  }
  if (dump_enabled(kStrategyVmpDump)) {
    dump_write(kStrategyVmpDump, VM::format("vmp_check_if_download|peer=%1%|rst=%2%|reason=%3%|",
                                            peer->to_log_string(), result, reason));
  }
  return result;
}

// --- rate targets and download-peer count ---

int32_t CVmStrategyVmp::set_play_rate(int32_t rate) {
  // A zero rate is replaced by 720, which gives r = 90 and so takes the scaled branch below.
  if (rate == 0) rate = 720;
  const int32_t r = rate / 8;
  const int32_t a = strategy::item_once(config_item::kStmNeedMoreRate);
  const int32_t b = strategy::item_once(config_item::kSufficientVmpDownloadSpeedOnDemand);
  // Integer division puts the switch at 560: 559 gives 69 and keeps the base targets, 560 gives 70
  // and scales them.
  if (r < 70) {
    set_need_rate(a);
    set_sufficient_rate(b);
    if (dump_enabled(kStrategyVmpDump)) {
      dump_write(kStrategyVmpDump,
                 VM::format("[kernel]set play rate|high=%1%|need_more=%2%|not_need=%3%|rate=%4%|",
                            0, need_rate(), sufficient_rate(), r));
    }
    return 0;
  }
  // Products in 64 bits, capped: a large play rate must not wrap a target
  // negative (which would read as "never short of data").
  const auto scaled = [r](int32_t base) {
    // Multiplying before dividing keeps the fraction: base 1000 with r = 90 gives 90000 / 64 =
    // 1406, where dividing first would give 1000.
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(base) * r / 64, INT32_MAX));
  };
  set_need_rate(scaled(a));
  set_sufficient_rate(scaled(b));
  // Goes only to the dump and the log; the count that limits downloads comes from
  // dynamic_max_download_peer_count().
  const int32_t peer_count = need_rate() / 30720 + 2;
  if (dump_enabled(kStrategyVmpDump)) {
    dump_write(
        kStrategyVmpDump,
        VM::format(
            "[kernel]set play rate|high=%1%|need_more=%2%|not_need=%3%|peer_count=%4%|rate=%5%|", 0,
            need_rate(), sufficient_rate(), peer_count, r));
  }
  if (log_enabled(440)) {
    log_write(440, VM::format("%1%|%2%|%3%|%4%|%5%", 0, need_rate(), sufficient_rate(), peer_count, r));
  }
  return 0;
}

void CVmStrategyVmp::set_play_status(int32_t status) {
  if (status != 0) {
    const int32_t p = strategy::item_once(config_item::kStmNeedMoreRate);
    const int32_t q = strategy::item_once(config_item::kSufficientVmpDownloadSpeedOnDemand);
    // Targets are only raised here: a need rate already at or above p, for example one scaled by
    // set_play_rate(), stays together with its sufficient rate. Status 0 replaces both
    // unconditionally.
    if (need_rate() >= p) return;
    set_need_rate(p);
    set_sufficient_rate(q);
    return;
  }
  set_need_rate(strategy::item_once(config_item::kDldNeedMoreRate));
  set_sufficient_rate(strategy::item_once(config_item::kDldSufficientVmpDownloadSpeed));
}

int32_t CVmStrategyVmp::count_for_max_rate(int64_t max_rate) {
  // Upper bounds are inclusive: 30720 gives 15, 30721 gives 18.
  if (max_rate <= 30720) return 15;
  if (max_rate <= 143360) return 18;
  if (max_rate <= 225280) return 20;
  if (max_rate <= 307200) return 25;
  if (max_rate <= 409600) return 32;
  if (max_rate <= 573440) return 38;
  return 43;
}

int32_t CVmStrategyVmp::dynamic_max_download_peer_count(IContext* ctx) {
  IForTask* task = ctx != nullptr ? ctx->task() : nullptr;
  if (task == nullptr) return 0;
  const int32_t t = static_cast<int32_t>(task->get_download_speed());
  // This shortcut neither reads nor refreshes the cached count.
  if (!ctx->is_buffer_short(0) && t > need_rate()) return 18;
  // Zero means nothing is cached yet, as a computed count is at least 15. Within the period the
  // old count is returned even if the rates or limits have changed.
  if (m_cached_maximum > 0 && m_maximum_timer.elapsed_ms() < kMaximumCacheMs) return m_cached_maximum;
  m_maximum_timer.restart();
  const uint64_t cap = std::min<uint64_t>(global_info().download_rate_limit(), task->get_task_down_token());
  const uint64_t top = std::max<uint64_t>(global_info().download_speed_class(), global_info().download_max_rate());
  // The value turns signed before 30720 is subtracted, so a small rate ends at 0 instead of
  // wrapping. With cap 200000 and top 300000 it is 169280, which gives a count of 20.
  const int64_t max_rate = std::max<int64_t>(static_cast<int64_t>(std::min(top, cap)) - 30720, 0);
  int32_t count = count_for_max_rate(max_rate);
  if (t < need_rate() && cap > static_cast<uint32_t>(strategy::item_once(config_item::kDldNeedMoreRate))) count += 5;
  // The floor is applied after the bonus: 20 + 5 = 25 becomes 26, while 32 stays. The cached count
  // includes both adjustments.
  if (ctx->window_start() <= 4 && count < 26) count = 26;
  m_cached_maximum = count;
  if (dump_enabled(kStrategyVmpDump)) {
    dump_write(kStrategyVmpDump,
               VM::format("dynamic_max_download_peer_count|max_rate=%1%|count=%2%|"
                          "need_more_download_peer_rate=%3%|task_rate=%4%|",
                          max_rate, count, need_rate(), t));
  }
  return count;
}

bool CVmStrategyVmp::need_more_peers(IContext* ctx) {
  IForTask* task = ctx != nullptr ? ctx->task() : nullptr;
  if (task == nullptr) return false;
  const int32_t m = dynamic_max_download_peer_count(ctx);
  // The comparison is strict, so a task already at the maximum wants no more peers.
  return task->get_unchoke_peer_count() < m;
}
