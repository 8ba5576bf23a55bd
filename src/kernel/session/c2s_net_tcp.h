#pragma once
// The stream endpoint of a session: open() also starts the connection to the
// server; a connection still in progress counts as opened.

#include "kernel/session/ic2s_net_io.h"

class c2s_net_tcp : public ic2s_net_io {
public:
  c2s_net_tcp() : ic2s_net_io(kKindTcp) {}
  int open(const sockaddr_in& server, int flags) override;
};
