#pragma once
// Reply of request key 14: the ranking template's items.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpMediaItemEntity.h"

#include <memory>
#include <optional>
#include <string>

class VMTemplateMediaPageRankListEntity : public VMEntityBase {
public:
  VM_ENTITY(VMTemplateMediaPageRankListEntity)
  VMEntityList<VmpMediaItemEntity> medias;
};
