#pragma once
// Play information of one long-video episode: its MP4 and TS files by clarity.

#include "app/Utility/VMEntityBase.h"
#include "app/CommonService/VmpPlayClarityList.h"

#include <memory>
#include <optional>
#include <string>

class VmpLongVideoEpisodePlayInfo : public VMEntityBase {
public:
  VM_ENTITY(VmpLongVideoEpisodePlayInfo)
  std::optional<std::string> episodeId;
  std::shared_ptr<VmpPlayClarityList> mp4; // set by VmpPlayClarityList::applyClarityValue
  std::shared_ptr<VmpPlayClarityList> ts;  // set by VmpPlayClarityList::applyClarityValue
};
