#pragma once
// Reply of request keys 58 and 59: the filters of one channel; the panel's
// section 0 is `orders`, sections 1 on are `filters` in order.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpFilteListEntity.h"

#include <memory>
#include <optional>
#include <string>

class VmpFilteEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpFilteEntity)
  std::optional<std::string> channel;         // the channel code
  std::shared_ptr<VmpFilteListEntity> orders; // the sort section
  VMEntityList<VmpFilteListEntity> filters;
};
