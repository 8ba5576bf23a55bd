#pragma once
// Reply of request key 145: a video's profile. "id" and "release" fill the
// inherited `videoId` and `releaseData` through the base's renames.

#include "app/CommonService/VmpEntityVideoBaseInfo.h"

#include <memory>
#include <optional>
#include <string>

class VmpEntityVideoProfile : public VmpEntityVideoBaseInfo {
public:
  VM_ENTITY(VmpEntityVideoProfile)
  std::optional<std::string> channel;
  std::optional<std::string> channelId;
  std::optional<std::string> category;
  std::optional<std::string> tag;
  std::optional<std::string> brief;
};
