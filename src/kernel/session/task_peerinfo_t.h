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

// One client entry as a peers-pool candidate: addresses as they came (host
// order), the UDP port from the third port byte-swapped when there is one
// (the tracker client and the media-server table both hand it over in the
// byte order the servers write it, which is swapped against the other
// ports), otherwise the local port as it stands; the NAT information value
// in the location field.
peer_info peer_info_from_entry(const tracker_common::peer_info_t& entry);
// The whole record; hash is 20 raw bytes.
task_peerinfo_t make_task_peerinfo(const std::string& hash, const tracker_common::announce_notify_t& notify,
                                   int32_t group_flag, uint16_t group_rank);
