#pragma once
// CVmPerHandleMsg: the announcement of a new connection (or of a failed
// attempt) to the peer layer. The connector set and the listener set make
// it; the peer-add interface consumes it. Owned by the queue that holds it.

#include <cstdint>
#include <memory>
#include <utility>

#include "kernel/Protocol/VP_PEER_LINK_NODE.h"
#include "kernel/common/VmPeer.h"
#include "kernel/netasio/CVmPerHandlePkt.h"

class CVmPerHandleMsg {
public:
  enum Kind : int32_t { kFailed = 0, kConnected = 1, kAccepted = 2 };

  CVmPerHandleMsg(std::shared_ptr<CVmPerHandlePkt> handler_, VP_PEER_LINK_NODE link_node_,
                  const VM::peer& info_hash_, int32_t kind_)
      : handler(std::move(handler_)), link_node(std::move(link_node_)), info_hash(info_hash_), kind(kind_) {}

  // The connection; empty for a failed attempt.
  std::shared_ptr<CVmPerHandlePkt> handler;
  VP_PEER_LINK_NODE link_node;
  VM::peer info_hash;
  int32_t kind;
};
