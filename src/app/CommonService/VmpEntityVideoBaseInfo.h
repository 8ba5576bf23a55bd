#pragma once
// One short video: the base of every video entry (related, advance and topic
// videos, prevues of a media) and of a video's profile. The media page also
// makes one itself for a video page and sets `name`, `releaseData` and `vv`.

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VmpEntityVideoBaseInfo : public VMEntityBase {
public:
  VM_ENTITY(VmpEntityVideoBaseInfo)
  std::optional<std::string> videoId;
  std::optional<std::string> name;
  std::optional<std::string> still;  // picture URL
  std::optional<std::string> poster; // picture URL
  std::optional<std::string> aword;
  std::optional<std::string> vv;
  std::optional<std::string> duration;
  std::optional<std::string> releaseData;
  std::optional<std::string> share; // share URL
};

// The element of related-video, advance-video and topic-video lists.
class VmpEntityRelateVideo : public VmpEntityVideoBaseInfo {
public:
  VM_ENTITY(VmpEntityRelateVideo)
};
