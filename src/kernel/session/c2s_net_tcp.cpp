/*
 * Creates a stream socket once, connects it and closes it again on failure.
 */
#include "kernel/session/c2s_net_tcp.h"

#include <sys/socket.h>

int c2s_net_tcp::open(const sockaddr_in& server, int flags) {
  if (socket() >= 0) return 0;
  if (open_socket(SOCK_STREAM, server, flags) != 0) return -1;
  if (connect() != 0) {
    close();
    return -1;
  }
  return 0;
}
