#pragma once
// peer_stat_info: how one connection to a media server (or an hm peer) went,
// as the task reports it in its peer-info report: seven 32-bit words, all
// zero at construction, copied as a whole.
//   0 the remote's public IPv4 address in network byte order
//   1 connect time: ms from the connect's post to the peer's creation
//   2 round-trip sum of answered requests (ms); on closing, the average
//   3 number of round trips summed
//   4 1 once the remote's handshake arrived
//   5 life of the connection in whole seconds
//   6 the peer's hm flag (1 or 0)

#include <cstdint>
#include <string>

#include "foundation/VmFormat.h"

struct peer_stat_info {
  uint32_t public_ip = 0;
  int32_t connect_ms = 0;
  int32_t rtt = 0;
  int32_t rtt_count = 0;
  int32_t handshake = 0;
  uint32_t life_s = 0;
  int32_t hm = 0;

  // Turns the round-trip sum into the average (0 without round trips).
  void finish_rtt() { rtt = rtt_count == 0 ? 0 : rtt / rtt_count; }
  // The report's form of one record: "%u+%d+%d+%d+%d+%d+%d".
  std::string to_report() const {
    return VM::format("%1%+%2%+%3%+%4%+%5%+%6%+%7%", public_ip, connect_ms, rtt, rtt_count, handshake, life_s, hm);
  }
};
static_assert(sizeof(peer_stat_info) == 28, "seven 32-bit words");
