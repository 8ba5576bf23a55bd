#pragma once
// A peer list for one task on its way from a tracker-side client to the
// task's peers pool, and its conversion from the clients' entries.

#include <cstdint>
#include <list>
#include <string>

#include "kernel/common/VmPeer.h"
#include "kernel/Protocol/peer_node.h"
#include "kernel/tracker/tracker_common.h"

struct task_peerinfo_t {
  VM::peer hash;
  uint32_t rate_sum = 0;   // first plus second rate figure
  uint32_t first_rate = 0;
  int64_t group_flag = 0;
  uint16_t group_rank = 0;
  std::list<peer_info> peers;
};

// How an entry holds its third port. The media-server table writes it in
// network order; a tracker's peer list carries it as a number like the other
// ports (the announcing kernel's public port, read from the wire into host
// order). Peer records keep host values, so only the first is swapped.
enum class ThirdPortOrder { kNetwork, kHost };

// One client entry as a peers-pool candidate: addresses as they came (host
// order), the UDP port from the third port when there is one, otherwise the
// local port; the NAT information value in the location field.
peer_info peer_info_from_entry(const tracker_common::peer_info_t& entry,
                               ThirdPortOrder order = ThirdPortOrder::kNetwork);
// The whole record; hash is 20 raw bytes.
task_peerinfo_t make_task_peerinfo(const std::string& hash, const tracker_common::announce_notify_t& notify,
                                   int32_t group_flag, uint16_t group_rank,
                                   ThirdPortOrder order = ThirdPortOrder::kNetwork);
