#pragma once
// Reply of request key 144: the videos related to a video.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpEntityVideoBaseInfo.h"

#include <memory>
#include <optional>
#include <string>

class VmpEntityVideoRelates : public VMEntityBase {
public:
  VM_ENTITY(VmpEntityVideoRelates)
  std::optional<std::string> total;
  VMEntityList<VmpEntityRelateVideo> videos;
};
