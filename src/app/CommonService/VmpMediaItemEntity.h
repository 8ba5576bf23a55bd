#pragma once
// One item (a long video, a short video or a topic) of a channel, template or
// album page; `itemTemplate` says what a tap opens ("mplay", "vplay",
// "mtopic", "vtopic", "mspec", "lplay", "web" ...).

#include "app/Utility/VMEntityBase.h"

#include <memory>
#include <optional>
#include <string>

class VmpMediaItemEntity : public VMEntityBase {
public:
  VM_ENTITY(VmpMediaItemEntity)
  std::optional<std::string> mid; // media or video id
  std::optional<std::string> name;
  std::optional<std::string> still;  // landscape picture
  std::optional<std::string> poster; // portrait picture
  std::optional<std::string> releaseDate;
  std::optional<std::string> score;
  std::optional<std::string> director;
  std::optional<std::string> actor;
  std::optional<std::string> category;
  std::optional<std::string> area;
  std::optional<std::string> aword; // one-line caption
  std::optional<std::string> vv;    // view count text
  std::optional<std::string> trend;
  std::optional<std::string> update; // update text
  std::optional<std::string> duration;
  std::optional<std::string> itemTemplate;
  std::optional<std::string> share;
  std::optional<std::string> brief;
  std::optional<std::string> focus;
  std::optional<std::string> url;
};
