#pragma once
// Commands 261, 277, 298 (task information of listed or all tasks), 262
// (task detail), 263 (sub-files) and 267 (play position): each becomes a
// record on pump queue 0; the replies come from the pump's results.

#include "kernel/LocalIO/CVmLProtocol.h"

class CVmLGetInfoProto : public CVmLProtocol {
public:
  int32_t process(std::string& request, std::string& reply, int32_t connection_id,
                  int32_t message_length) override;
};
