#pragma once
// Reply of request keys 24, 119 and 120: short-video listings.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpMediaItemEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMTemplateVideoListEntity : public VMEntityBase {
public:
  VM_ENTITY(VMTemplateVideoListEntity)
  std::optional<std::string> total; // total count on the server
  VMEntityList<VmpMediaItemEntity> videos;
};
