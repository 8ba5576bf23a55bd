#pragma once
// A relayed traversal request or answer as the NAT session manager handles
// it: who sent it (lid), for whom (rid), the sender's mode, the session
// number both sides share, the relay's result and the sender's NAT address.
// A plain record, copied whole; any thread.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"
#include "kernel/natdetector/nataddr.h"

namespace VM {

struct proxy_message {
  // Zero ids and numbers, an empty NAT address and a fresh sn.
  proxy_message();

  VM::peer lid;
  VM::peer rid;
  VM::peer aux_id;
  int64_t mode = 0;
  int64_t sn = 0;
  int64_t result = 0;
  int64_t tag = 0;
  int64_t flag = 0;
  VM::nataddr nataddr;

  // "lid:..,rid:..,laddr:(a:p),paddr:(a:p),mode:..,result:..,sn:.." for logs.
  std::string describe() const;
};

// Dotted text of an address held in a socket address.
std::string dotted(const sockaddr_in& address);

} // namespace VM
