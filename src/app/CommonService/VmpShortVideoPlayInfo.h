#pragma once
// Play information of one short video: its MP4 files by clarity.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpPlayClarityList.h"

#include <memory>
#include <optional>
#include <string>

class VmpShortVideoPlayInfo : public VMEntityBase {
public:
  VM_ENTITY(VmpShortVideoPlayInfo)
  std::optional<std::string> videoId;
  std::optional<std::string> name;
  std::shared_ptr<VmpPlayClarityList> mp4; // set by VmpPlayClarityList::applyClarityValue
};
