#pragma once
// The NAT detector's process-wide value store. Key 1 holds the local socket
// address of the shared UDP socket (network byte order), which the requests
// carry and the response analyzer compares answers with.
//
// Written and read on the detector thread inside a pass, or under the task
// manager's lock (network-status changes); not locked itself.

#include <netinet/in.h>

#include "kernel/session/c2s_value_store.h"

namespace NatDetector {

constexpr int kLocalAddressKey = 1;

c2s_value_store& nat_detector_value_store();
// Key 1, or AF_INET 0.0.0.0:0 when it was never set.
sockaddr_in nat_detector_local_address();

} // namespace NatDetector
