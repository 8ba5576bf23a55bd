/*
 * Keeps configuration values after their first read and wraps two lookups that need care with
 * types. The kept map has no lock, so the calls must stay on one thread.
 */
#include "kernel/SingleThd/VmStrategySupport.h"

#include <map>
#include <utility>

#include "kernel/SingleThd/CVpTasksMgmt.h"
#include "foundation/VmClock.h"
#include "plugin/Dump/VmConfig.h"

namespace strategy {
namespace {

std::map<std::pair<int, int32_t>, int32_t>& kept_items() {
  static std::map<std::pair<int, int32_t>, int32_t> s_items;
  return s_items;
}

} // namespace

int32_t item_once(const config_item::IntItem& item) {
  auto& items = kept_items();
  // The default is part of the key, so two rows sharing an id do not overwrite each other.
  const auto key = std::make_pair(item.id, item.def);
  auto it = items.find(key);
  if (it == items.end()) it = items.emplace(key, config_get_int(item)).first;
  return it->second;
}

void forget_items() { kept_items().clear(); }

uint64_t age_ms(int64_t stored) {
  // Zero-extends the 32-bit clock. With now = 1000 and stored = 1500 the difference is -500,
  // returned as 2^64 - 500.
  const int64_t now = static_cast<int64_t>(static_cast<uint32_t>(now_ms()));
  return static_cast<uint64_t>(now - stored);
}

uint32_t per_peer_upload_rate() {
  // The cast also gives null when none is registered, so one test covers both a missing limiter
  // and one of another type.
  auto* manager = dynamic_cast<CVpTasksMgmt*>(get_global_rate_limit());
  if (manager == nullptr) return static_cast<uint32_t>(CVpTasksMgmt::kInitialRatePerPeer);
  return static_cast<uint32_t>(manager->rate_per_peer());
}

} // namespace strategy
