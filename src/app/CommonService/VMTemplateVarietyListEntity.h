#pragma once
// Reply of request key 13: the full listing of a long-video channel.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpMediaItemEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMTemplateVarietyListEntity : public VMEntityBase {
public:
  VM_ENTITY(VMTemplateVarietyListEntity)
  std::optional<std::string> total; // total count on the server
  VMEntityList<VmpMediaItemEntity> medias;
};
