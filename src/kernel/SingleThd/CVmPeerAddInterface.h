#pragma once
// CVmPeerAddInterface: where every finished outgoing connect (success or
// failure) and every accepted incoming connection reaches the peers pool of
// its task. The connectors and the listeners call add_peer; admission itself
// is the pool's (CVmPeersPool::add_act_peer).
//
// One object per process, made on first use and never destroyed. Threads:
// kernel thread-pool thread (the connectors and listeners run from its main
// list, the pools from the dispatch pass on the same thread); no lock.

#include <cstdint>

#include "kernel/netasio/CVmPerHandleMsg.h"

class CVpTasksMgmt;

class CVmPeerAddInterface {
public:
  static CVmPeerAddInterface& instance();

  // 0 when the pool took the message, -1 when no running pool exists for
  // the task hash or the link was refused (the handler is released with the
  // message, which closes the connection). `manager` replaces the kernel's
  // task-management service (tests).
  int32_t add_peer(const CVmPerHandleMsg& message, CVpTasksMgmt* manager = nullptr);
};
