/*
 * Creates the datagram socket once; an already open one is kept.
 */
#include "kernel/session/c2s_net_udp.h"

#include <sys/socket.h>

int c2s_net_udp::open(const sockaddr_in& server, int flags) {
  if (socket() >= 0) return 0;
  return open_socket(SOCK_DGRAM, server, flags);
}
