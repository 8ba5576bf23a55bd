#pragma once
// Command 269, read a global parameter: answered at once with reply 522.
//   0 NAT type, 1 local IPv4 address, 2 global parameter 2, 3 peers over all
//   pools, 4 upload rate, 5 download rate, 6 web server port (as stored,
//   network order), 7 UDP handler port (as stored).
// Other parameters answer 522 without m_get_globe_param_resp.

#include "kernel/LocalIO/CVmLProtocol.h"

class CVmLGetGlobelProto : public CVmLProtocol {
public:
  int32_t process(std::string& request, std::string& reply, int32_t connection_id,
                  int32_t message_length) override;
};
