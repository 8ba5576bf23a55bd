#pragma once
// Command 266, task management: manage codes 0 (enumerate all tasks) to 10
// become a record on pump queue 0; other codes are dropped. Only the
// enumeration is answered (reply 521, from the pump's result).

#include "kernel/LocalIO/CVmLProtocol.h"

class CVmLMgrTaskProto : public CVmLProtocol {
public:
  int32_t process(std::string& request, std::string& reply, int32_t connection_id,
                  int32_t message_length) override;
};
