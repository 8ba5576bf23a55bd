#pragma once
// Reply of request key 102: the channel list.

#include "app/CommonService/VMChannelListItemEntity.h"
#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VMChannelListEntity : public VMEntityBase {
public:
  VM_ENTITY(VMChannelListEntity)
  VMEntityList<VMChannelListItemEntity> channels;
};
