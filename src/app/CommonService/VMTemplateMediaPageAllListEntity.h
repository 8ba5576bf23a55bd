#pragma once
// The full-listing reply format of long-video channels; request key 13 now
// answers VMTemplateVarietyListEntity, which has the same fields.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpMediaItemEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMTemplateMediaPageAllListEntity : public VMEntityBase {
public:
  VM_ENTITY(VMTemplateMediaPageAllListEntity)
  std::optional<std::string> total; // total count on the server
  VMEntityList<VmpMediaItemEntity> medias;
};
