#pragma once
// Reply of request key 140: the advance videos of a media.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpEntityVideoBaseInfo.h"

#include <memory>
#include <optional>
#include <string>

class VmpEntityMediaAdvance : public VMEntityBase {
public:
  VM_ENTITY(VmpEntityMediaAdvance)
  std::optional<std::string> media; // media id
  VMEntityList<VmpEntityRelateVideo> videos;
};
