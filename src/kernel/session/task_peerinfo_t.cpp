/*
 * Flattens one announce notification into a self-contained record, converting its peer entries one
 * by one and keeping their order, duplicates included.
 */
#include "kernel/session/task_peerinfo_t.h"

#include <algorithm>

peer_info peer_info_from_entry(const tracker_common::peer_info_t& entry) {
  peer_info out;
  out.id = peer_id_t(entry.peer_id, sizeof(entry.peer_id));
  out.public_ip = entry.public_ip;
  out.local_ip = entry.local_ip;
  out.tcp_port = entry.public_port;
  // A third port of 0x1234 becomes 0x3412.
  out.udp_port = entry.third_port != 0
                     ? static_cast<uint16_t>((entry.third_port >> 8) | (entry.third_port << 8))
                     : entry.local_port;
  out.nat_type = entry.nat_type;
  out.location = entry.nat_info;
  return out;
}

task_peerinfo_t make_task_peerinfo(const std::string& hash, const tracker_common::announce_notify_t& notify,
                                   int32_t group_flag, uint16_t group_rank) {
  task_peerinfo_t record;
  // A string longer than kSize is cut; a shorter one passes only the bytes it has, so nothing is
  // read past its end.
  record.hash = VM::peer(hash.data(), std::min<size_t>(hash.size(), VM::peer::kSize));
  record.rate_sum = notify.first_rate + notify.second_rate;
  record.first_rate = notify.first_rate;
  record.group_flag = group_flag;
  record.group_rank = group_rank;
  for (const auto& entry : notify.peers) record.peers.push_back(peer_info_from_entry(entry));
  return record;
}
