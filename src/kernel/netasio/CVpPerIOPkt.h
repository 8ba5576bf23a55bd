#pragma once
// CVpPerIOPkt: one unit of I/O across a connection's CVmPerHandlePkt: a
// message to send, a message received, or a connect / accept request with
// its address and result. Owned by whoever holds it (std::unique_ptr); it
// changes owner with the call that takes it. Its node owns the payload;
// while the node's type is -1 the payload carries raw, undecoded bytes.

#include <netinet/in.h>

#include <array>
#include <cstdint>

#include "kernel/Protocol/CVmNode.h"

class CVpPerIOPkt {
public:
  enum Operation : int32_t { kNone = -1, kAccept = 0, kConnect = 1, kSend = 2, kReceive = 3 };

  CVpPerIOPkt() { address.sin_family = AF_INET; }
  CVpPerIOPkt(const CVpPerIOPkt&) = delete;
  CVpPerIOPkt& operator=(const CVpPerIOPkt&) = delete;

  // Filled by the connector before a connect.
  std::array<uint8_t, 16> context{};
  // Remote address of a connect or an accepted connection (network order).
  sockaddr_in address{};
  // Reliable-UDP socket id of an accepted connection; 0 otherwise.
  uint32_t socket_id = 0;
  int32_t operation = kNone;
  // Reliable-UDP connect: 1 when the connection scrambles its datagrams.
  uint8_t scramble = 0;
  // Length of the message, or bytes transferred.
  uint64_t length = 0;
  // 0 success, non-zero (-1) failure.
  int32_t error = 0;
  CVmNode node;
};
