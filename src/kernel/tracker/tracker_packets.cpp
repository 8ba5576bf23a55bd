/*
 * Numbers requests from one unlocked counter, incremented before use, so 65535 is followed by 0,
 * and forwards reply-length peeks.
 */
#include "kernel/tracker/tracker_packets.h"

#include "kernel/session/tracker_header.h"

namespace tracker_common {
namespace {
uint16_t g_sequence = 0; // tracker client thread only
}

uint16_t tracker_next_sequence() { return ++g_sequence; }
void tracker_reset_sequence() { g_sequence = 0; }

uint32_t tracker_reply_length(const uint8_t* message) { return tracker_header_get_length(message); }

} // namespace tracker_common
