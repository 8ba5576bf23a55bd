#pragma once
// Reply of request key 118: the topics of a short-video channel.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpMediaItemEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMTemplateMediaPageSpecialListEntity : public VMEntityBase {
public:
  VM_ENTITY(VMTemplateMediaPageSpecialListEntity)
  std::optional<std::string> total; // total count on the server
  VMEntityList<VmpMediaItemEntity> topics;
};
