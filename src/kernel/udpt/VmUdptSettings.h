#pragma once
// The reliable-UDP transport's rows of the settings table, read once per
// process (the first call) and clamped to their ranges; a value outside the
// range keeps the default.

#include <cstdint>

namespace udpt {

// "udpt_upload_floor": the total upload limit's start and floor, and the
// lowest rate a connection is given by the share-out (bytes/s).
int32_t upload_floor();
// "udpt_connection_start_rate": the upload rate of a new connection until
// the first share-out gives it its share (bytes/s).
uint32_t connection_start_rate();
// "udpt_min_window": the mini-request window's size at the start and its
// least size after each 5-second resize (mini requests).
int32_t min_window();
// "udpt_announce_per_tick": waiting sub-piece requests a connection hands
// to the upper layer per tick.
int32_t announce_per_tick();
// "udpt_receive_buffers": receive buffers a reliable-UDP transmit keeps
// posted, on either side of a link; each tick returns at most that many
// finished sub-pieces or announces that many requests. Read at every
// link's start.
int32_t receive_buffers();

// "udpt_busy_pause_ms": the pause between two passes of the transport's
// thread while there is traffic (ms).
int64_t busy_pause_ms();

} // namespace udpt
