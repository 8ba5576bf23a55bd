#pragma once
// Reply of request key 75: the programmes of one channel and day.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpLiveProgramEntity.h"

#include <memory>
#include <optional>
#include <string>

class VmpLiveProgramListEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpLiveProgramListEntity)
  std::optional<std::string> liveID; // the live channel id
  std::optional<std::string> datecode;
  VMEntityList<VmpLiveProgramEntity> listProgram;
};
