#pragma once
// The datagram endpoint of a session: each send is one datagram to the
// server address given to open().

#include "kernel/session/ic2s_net_io.h"

class c2s_net_udp : public ic2s_net_io {
public:
  c2s_net_udp() : ic2s_net_io(kKindUdp) {}
  int open(const sockaddr_in& server, int flags) override;
};
