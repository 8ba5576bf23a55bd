#pragma once
// Reply of request key 60: the filters of the aggregate listing.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpFilteListEntity.h"

#include <memory>
#include <optional>
#include <string>

class VmpFilterAggregateEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpFilterAggregateEntity)
  VMEntityList<VmpFilteListEntity> filters;
};
