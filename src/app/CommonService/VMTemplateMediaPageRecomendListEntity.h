#pragma once
// Reply of request key 15: the recommendation template's items.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpMediaItemEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMTemplateMediaPageRecomendListEntity : public VMEntityBase {
public:
  VM_ENTITY(VMTemplateMediaPageRecomendListEntity)
  std::optional<std::string> total; // total count on the server
  VMEntityList<VmpMediaItemEntity> medias;
};
