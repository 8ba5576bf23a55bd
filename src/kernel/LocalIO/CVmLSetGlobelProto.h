#pragma once
// Command 268, set a global parameter: acts at once and answers nothing.
//   0 artificial download limit (with limit_speed_type), 1 maximum upload
//   rate, 2 listening port (low 16 bits), 3 peers per task, 4 least new links
//   per pass, 5 start loaded tasks at once, 6 concurrent download tasks,
//   7 local IPv4 address.

#include "kernel/LocalIO/CVmLProtocol.h"

class CVmLSetGlobelProto : public CVmLProtocol {
public:
  int32_t process(std::string& request, std::string& reply, int32_t connection_id,
                  int32_t message_length) override;
};
