/*
 * Gives a relayed request its session number and renders it as log text.
 */
#include "kernel/nat/proxy_message.h"

#include <arpa/inet.h>

#include "foundation/VmFormat.h"
#include "kernel/nat/nat_message.h"

namespace VM {

// Overrides the in-class 0, so each default construction draws a number from
// nat_session_id_next().
proxy_message::proxy_message() : sn(nat_session_id_next()) {}

std::string dotted(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

std::string proxy_message::describe() const {
  const sockaddr_in local = nataddr.get_local_address();
  const sockaddr_in pub = nataddr.get_public_address();
  // Ports are stored in network byte order, hence ntohs.
  return VM::format("lid:%1%,rid:%2%,laddr:(%3%:%4%),paddr:(%5%:%6%),mode:%7%,result:%8%,sn:%9%", lid.to_hex(),
                    rid.to_hex(), dotted(local), ntohs(local.sin_port), dotted(pub), ntohs(pub.sin_port), mode,
                    result, sn);
}

} // namespace VM
