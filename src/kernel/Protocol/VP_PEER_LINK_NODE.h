#pragma once
// VP_PEER_LINK_NODE: one connect candidate as a task's peers pool keeps it
// and the connectors and peers carry it (never sent). link_node_with_ih: the
// request handed to the connector set. Plain values.

#include <cstdint>
#include <string>

#include "kernel/Protocol/peer_node.h"
#include "kernel/common/VmPeer.h"

struct VP_PEER_LINK_NODE {
  // Values of `state`.
  static constexpr uint32_t kReady = 1;
  static constexpr uint32_t kPosted = 2;

  peer_info peer;
  uint32_t state = kReady;
  // Connect budget: raised when the peer is announced again; the pool posts
  // the candidate only while it is above 0.
  int32_t attempts = 4;
  int32_t last_post_ms = 0;
  // How the candidate was learnt: 1 allows a NAT session, 2 peer exchange,
  // 5 and 6 media-server candidates, 7 and above make no peer.
  int32_t source = 0;
  std::string text;
  uint32_t flag = 0;
  uint32_t peer_type = 0;
  uint32_t priority = 0;
  uint32_t reserved = 0;
};

struct link_node_with_ih {
  VP_PEER_LINK_NODE node;
  VM::peer info_hash;
  // 1 connect this candidate; 0 drop every queued connect for the info hash.
  uint32_t add = 1;
  // The peer type being posted (the pool sets 3 to 7).
  uint32_t link_kind = 0;
};
