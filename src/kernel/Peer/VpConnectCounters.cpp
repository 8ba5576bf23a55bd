/*
 * One atomic process-wide counter that callers adjust by a signed amount and read.
 */
#include "kernel/Peer/VpConnectCounters.h"

#include <atomic>

namespace {
std::atomic<int32_t> s_udpt_act_connects{0};
}

void udpt_act_connect_add(int32_t n) { s_udpt_act_connects.fetch_add(n); }

int32_t udpt_act_connect_count() { return s_udpt_act_connects.load(); }
