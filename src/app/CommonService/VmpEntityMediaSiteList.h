#pragma once
// Reply of request key 150: the video sites that carry a media.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpSubscribeEntity.h"

#include <memory>
#include <optional>
#include <string>

class VmpEntityMediaSiteList : public VMEntityBase {
public:
  VM_ENTITY(VmpEntityMediaSiteList)
  std::optional<std::string> total;
  VMEntityList<VmpSubscribeEntity> sites;
};
