#pragma once
// Small helpers the on-demand strategies share: configuration items read
// once per process and call site, the kernel-clock age of a peer's stored
// time, and the dispatcher's per-peer upload rate.
// Threads: kernel thread-pool thread only.

#include <cstdint>

namespace strategy {

// Configuration item `id`, read at its first use with this default and kept;
// one item read with two defaults keeps two values (call sites differ).
int32_t item_once(int id, int32_t def);
// Forgets every kept item (tests).
void forget_items();
// now - stored, with now the 32-bit kernel clock, as a signed 64-bit
// difference compared unsigned: a time in the future reads as very old.
uint64_t age_ms(int64_t stored);
// The task dispatcher's current per-peer upload rate (its start value while
// no dispatcher is registered).
uint32_t per_peer_upload_rate();

} // namespace strategy
