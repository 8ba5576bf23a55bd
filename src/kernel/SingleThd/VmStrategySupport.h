#pragma once
// Small helpers the on-demand strategies share: configuration items read
// once per process and call site, the kernel-clock age of a peer's stored
// time, and the dispatcher's per-peer upload rate.
// Threads: kernel thread-pool thread only.

#include <cstdint>

#include "plugin/Dump/VmConfigItems.h"

namespace strategy {

// The settings-table row's item, read at its first use with the row's
// default and kept; an item with two rows (two defaults) keeps two values.
int32_t item_once(const config_item::IntItem& item);
// Forgets every kept item (tests).
void forget_items();
// now - stored, with now the 32-bit kernel clock, as a signed 64-bit
// difference compared unsigned: a time in the future reads as very old.
uint64_t age_ms(int64_t stored);
// The task dispatcher's current per-peer upload rate (its start value while
// no dispatcher is registered).
uint32_t per_peer_upload_rate();

} // namespace strategy
